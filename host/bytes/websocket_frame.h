#ifndef OXLI_HOST_BYTES_WEBSOCKET_FRAME_H_
#define OXLI_HOST_BYTES_WEBSOCKET_FRAME_H_

#include <cstddef>
#include <string>

namespace oxli::host {

// Appends the header of one whole binary WebSocket message from the server:
// final, unmasked, no extension. Such a frame is the same bytes for every
// browser, so a broadcast is framed once and shared.
void AppendBinaryFrameHeader(std::size_t payload_size, std::string& out);

}  // namespace oxli::host

#endif  // OXLI_HOST_BYTES_WEBSOCKET_FRAME_H_
