#pragma once

#include <QByteArray>
#include <QString>
#include <QTimeZone>

#include "syncfile/SyncHeaderInfo.h"
#include "syncfile/SyncStreamDocument.h"

namespace qvpsync::test {

// The stamp every test stream carries, so that streams are byte-stable.
THeaderStamp FixedStamp();

// A stream with every kind of entry: all typed values (null and not), every composite, data and
// key blocks of identity-keyed and other tables, a table with deletes only, a refresh list with
// empty positions. Blocks are encoded with the writer under test.
TSyncStreamDocument SampleDocument();

// The document's stream bytes written through a memory target.
QByteArray EncodeToBytes(const TSyncStreamDocument& document);

// The document's stream written to a file through a buffered writer whose run budget is
// `bufferSize` (a negative size writes unbuffered); returns the file's bytes.
QByteArray EncodeThroughFile(const TSyncStreamDocument& document, qint64 bufferSize,
                             const QString& path);

// Decodes stream bytes; `readAhead` as TSyncStreamReader::SetBufferSize (the bytes go through a
// file when `viaFile` is not empty).
TSyncStreamDocument DecodeBytes(const QByteArray& bytes, qint64 readAhead = -1,
                                const QString& viaFile = {});

// The header's DATETIME and SYNCVEREXE values replaced by "*", the rest unchanged.
QByteArray MaskHeaderStamp(const QByteArray& stream);

// Compares `actual` with fixtures/golden/syncfile/<name>; QVPSYNC_UPDATE_GOLDEN=1 rewrites it.
// A mismatch names the first differing offset in hex.
void ExpectGolden(const QString& name, const QByteArray& actual);
QByteArray ReadGolden(const QString& name);

// The first offset at which two byte arrays differ, as "0x..", or "none".
QString FirstDifference(const QByteArray& a, const QByteArray& b);

// The source tree's root.
QString SourceRoot();

}  // namespace qvpsync::test
