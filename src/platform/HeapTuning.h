#pragma once

namespace qvpsync {

// A web-service transfer allocates and frees buffers of hundreds of kilobytes for every chunk
// (the message, its base64, the bytes). Left to itself the C library maps each such block afresh
// and gives the heap's top back to the system after it, so every chunk's pages are faulted in and
// cleared by the kernel again; that was a third of the client's time on a download. Blocks up to
// 4 MiB come from the heap instead, and up to 16 MiB of free heap stays with the process. Larger
// buffers (the sync streams') are still mapped and unmapped, so the peak memory of a run does not
// change. Call at the start of main, before any thread exists.
void KeepTransferBuffersInTheHeap();

}  // namespace qvpsync
