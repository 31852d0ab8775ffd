#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

#include "base/Exception.h"
#include "schema/SyncMetaDataSource.h"

// The metadata cache file: a sequence of tagged values (docs/formats/metadata-cache.md), the
// header that ties a cache to the database's versions, and where the file lives.

namespace qvpsync {

// The cache file does not fit the database (versions, type, cipher state, unreadable header).
class EMetaCacheVerException : public Exception {
public:
  using Exception::Exception;
};

// The cache file is missing.
class EMetaCacheNotFoundException : public Exception {
public:
  using Exception::Exception;
};

// Deviation: a cache whose header fits but whose body cannot be read counts as missing, so the
// caller rebuilds it instead of failing on every later run. Callers that catch the missing-cache
// exception catch this one too; it tells them to warn.
class EMetaCacheCorruptException : public EMetaCacheNotFoundException {
public:
  using EMetaCacheNotFoundException::EMetaCacheNotFoundException;
};

// A value of the cache could not be read (wrong tag, cut short).
class EMetaCacheReadError : public Exception {
public:
  using Exception::Exception;
};

// The version the cache's header carries and its file name starts with. Raised from 1.13 because
// the layout also keeps the column scale and the per-table unique-index flags.
inline constexpr char16_t MetaDataCacheVersion[] = u"1.14";

// Writes tagged values: integers in the smallest of tags 2, 3, 4; booleans as tag 8 or 9; strings
// as tag 18 (empty, or UTF-16 when UTF-8 is not shorter), 6 or 12 (ASCII), 20 (UTF-8).
class TMetaCacheWriter {
public:
  void WriteInteger(std::int32_t value);
  void WriteBoolean(bool value);
  void WriteString(const QString& value);
  const QByteArray& Data() const noexcept { return FData; }

private:
  void AppendLE(std::uint32_t value, int bytes);
  QByteArray FData;
};

// Reads tagged values. Each read throws EMetaCacheReadError on a tag of another kind or when the
// data ends inside a value.
class TMetaCacheReader {
public:
  explicit TMetaCacheReader(QByteArray data) : FData(std::move(data)) {}
  std::int32_t ReadInteger();
  bool ReadBoolean();
  QString ReadString();
  bool AtEnd() const noexcept { return FPos >= FData.size(); }
  qsizetype Position() const noexcept { return FPos; }

private:
  std::uint8_t ReadTag();
  std::uint32_t ReadLE(int bytes);
  QByteArray ReadBytes(qint64 count);
  [[noreturn]] void Fail(const QString& reason) const;
  QByteArray FData;
  qsizetype FPos = 0;
};

// The header text: eight "NAME=value" lines, each ended by CR LF.
QString BuildMetaDataCacheHeader(const TSyncMetaDataDBInfo& info);

// Whether a header text fits the database (names looked up case-insensitively, values compared
// exactly, a missing line reads as empty).
bool MetaDataCacheHeaderFits(const QString& header, const TSyncMetaDataDBInfo& info);

// The machine's folder for cache files: $QVPSYNC_DATA_DIR (default /var/lib/kordo) + "/KORDO/SYNC".
// Does not create it.
QString MetaDataCacheFolder();

// The cache file's name (without folder) for a database: carries the versions of the header.
QString MetaDataCacheFileName(const TSyncMetaDataDBInfo& info);

}  // namespace qvpsync
