#pragma once

#include <QString>
#include <memory>

#include <zip.h>

// Ownership and error helpers for the ZIP library's handles, shared by the archive code.

namespace qvpsync {

struct TZipDiscard {
  void operator()(zip_t* archive) const noexcept { zip_discard(archive); }
};
using TZipHandle = std::unique_ptr<zip_t, TZipDiscard>;

struct TZipFileClose {
  void operator()(zip_file_t* file) const noexcept { zip_fclose(file); }
};
using TZipFileHandle = std::unique_ptr<zip_file_t, TZipFileClose>;

// The errno inside a library error, or 0 when the error is not a system error.
inline int SystemErrorOf(zip_error_t* error) {
  return zip_error_system_type(error) == ZIP_ET_SYS ? zip_error_code_system(error) : 0;
}

inline QString ZipErrorText(zip_error_t* error) {
  return QString::fromLocal8Bit(zip_error_strerror(error));
}

}  // namespace qvpsync
