// The SOAP codec on one transfer chunk (512 KiB, the service's default), each side of an upload
// and a download, against the floor under it: base64 alone and a plain copy of the same bytes.
// Bytes per second count the chunk's raw bytes, so every row compares with the copy directly.

#include <QByteArray>
#include <cstring>

#include <benchmark/benchmark.h>

#include "TransferChunk.h"
#include "webservice/Base64.h"
#include "webservice/SoapCodec.h"

using namespace qvpsync;
using namespace Qt::Literals::StringLiterals;

using bench::ChunkBytes;
using bench::TransferChunk;

namespace {

TSoapValues UploadValues(const QByteArray& data) {
  TSoapValues v;
  v.Set(u"SessionID"_s, u"0123456789abcdef0123456789abcdef"_s);
  v.Set(u"Username"_s, u"alice"_s);
  v.Set(u"FromDBGuid"_s, u"{6F9619FF-8B86-D011-B42D-00C04FC964FF}"_s);
  v.Set(u"ToDBGuid"_s, u"{7A1B2C3D-8B86-D011-B42D-00C04FC964FF}"_s);
  v.Set(u"DownloadNo"_s, 17);
  v.Set(u"ChunkNo"_s, 3);
  v.Set(u"DataFile"_s, data);
  v.Set(u"ChunkFilename"_s, u"SO_0001_0002._3"_s);
  return v;
}

TSoapValues DownloadValues(const QByteArray& data) {
  TSoapValues v;
  v.Set(SoapReturnPart, 1);
  v.Set(u"DataFile"_s, data);
  v.Set(u"ChunkFilename"_s, u"SO_0001_0002._3"_s);
  return v;
}

void SetBytes(benchmark::State& state) {
  state.SetBytesProcessed(int64_t(state.iterations()) * ChunkBytes);
}

// Client side of an upload: the request is written.
void BM_WriteUploadRequest(benchmark::State& state) {
  const auto* op = FindSoapOperation(u"UploadFileChunk");
  const TSoapValues values = UploadValues(TransferChunk());
  for (auto _ : state)
    benchmark::DoNotOptimize(WriteSoapRequest(*op, values));
  SetBytes(state);
}
BENCHMARK(BM_WriteUploadRequest);

// Service side of an upload: the request is read.
void BM_ReadUploadRequest(benchmark::State& state) {
  const QByteArray xml =
      WriteSoapRequest(*FindSoapOperation(u"UploadFileChunk"), UploadValues(TransferChunk()));
  for (auto _ : state)
    benchmark::DoNotOptimize(ReadSoapRequest(xml));
  SetBytes(state);
}
BENCHMARK(BM_ReadUploadRequest);

// Service side of a download: the response is written.
void BM_WriteDownloadResponse(benchmark::State& state) {
  const auto* op = FindSoapOperation(u"DownloadFileChunk");
  const TSoapValues values = DownloadValues(TransferChunk());
  for (auto _ : state)
    benchmark::DoNotOptimize(WriteSoapResponse(*op, values));
  SetBytes(state);
}
BENCHMARK(BM_WriteDownloadResponse);

// Client side of a download: the response is read.
void BM_ReadDownloadResponse(benchmark::State& state) {
  const auto* op = FindSoapOperation(u"DownloadFileChunk");
  const QByteArray xml = WriteSoapResponse(*op, DownloadValues(TransferChunk()));
  for (auto _ : state)
    benchmark::DoNotOptimize(ReadSoapResponse(*op, xml));
  SetBytes(state);
}
BENCHMARK(BM_ReadDownloadResponse);

// The floor: what any base64 message costs per chunk, whatever carries it.
void BM_FloorBase64Encode(benchmark::State& state) {
  const QByteArray data = TransferChunk();
  for (auto _ : state)
    benchmark::DoNotOptimize(data.toBase64());
  SetBytes(state);
}
BENCHMARK(BM_FloorBase64Encode);

void BM_FloorBase64Decode(benchmark::State& state) {
  const QByteArray text = TransferChunk().toBase64();
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors));
  }
  SetBytes(state);
}
BENCHMARK(BM_FloorBase64Decode);

// The codec's own base64 alone: the share of a chunk's read and write that is not XML. The
// argument 0 runs the table loop, 1 the vector blocks (the table loop where the processor lacks
// them).
void BM_Base64EncodeAlone(benchmark::State& state) {
  const bool before = UseVectorBase64(state.range(0) != 0);
  const QByteArray data = TransferChunk();
  for (auto _ : state) {
    QByteArray text;
    AppendBase64(text, data);
    benchmark::DoNotOptimize(text);
  }
  UseVectorBase64(before);
  SetBytes(state);
}
BENCHMARK(BM_Base64EncodeAlone)->Arg(0)->Arg(1);

void BM_Base64DecodeAlone(benchmark::State& state) {
  const bool before = UseVectorBase64(state.range(0) != 0);
  const QByteArray text = TransferChunk().toBase64();
  for (auto _ : state)
    benchmark::DoNotOptimize(DecodeBase64(text));
  UseVectorBase64(before);
  SetBytes(state);
}
BENCHMARK(BM_Base64DecodeAlone)->Arg(0)->Arg(1);

// The search for base64 runs that reading a message begins with, over a chunk's text.
void BM_Base64RunAlone(benchmark::State& state) {
  const bool before = UseVectorBase64(state.range(0) != 0);
  const QByteArray text = TransferChunk().toBase64() + '<';
  for (auto _ : state)
    benchmark::DoNotOptimize(Base64RunLength(text));
  UseVectorBase64(before);
  SetBytes(state);
}
BENCHMARK(BM_Base64RunAlone)->Arg(0)->Arg(1);

void BM_FloorCopy(benchmark::State& state) {
  const QByteArray data = TransferChunk();
  QByteArray copy(data.size(), Qt::Uninitialized);
  for (auto _ : state) {
    std::memcpy(copy.data(), data.constData(), size_t(data.size()));
    benchmark::ClobberMemory();
  }
  SetBytes(state);
}
BENCHMARK(BM_FloorCopy);

}  // namespace

BENCHMARK_MAIN();
