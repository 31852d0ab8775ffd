#pragma once

#include <QByteArray>

namespace qvpsync::bench {

// One transfer chunk of the service's default size, filled with bytes that do not compress or
// repeat in a short period, as a sync file's would not.
constexpr qsizetype ChunkBytes = 512 * 1024;

inline QByteArray TransferChunk() {
  QByteArray data(ChunkBytes, Qt::Uninitialized);
  for (qsizetype i = 0; i < data.size(); ++i)
    data[i] = char((i * 2654435761u) >> 13);
  return data;
}

}  // namespace qvpsync::bench
