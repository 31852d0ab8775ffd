#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <firebird/Interface.h>

namespace qvpsync {

class TFbTransaction;

// Reads a whole blob. Throws EDatabaseError.
QByteArray FbReadBlob(TFbTransaction& transaction, const ISC_QUAD& blobId);

// Writes a new blob holding `data` in segments of at most 32767 bytes and returns its id, to be
// stored in a column within the same transaction. Throws EDatabaseError.
ISC_QUAD FbWriteBlob(TFbTransaction& transaction, QByteArrayView data);

}  // namespace qvpsync
