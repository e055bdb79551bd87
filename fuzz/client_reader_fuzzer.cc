// Reads the fuzzer's bytes as what hosts send one client over several
// connections: the stream is cut at each end byte, and a piece that is only
// the byte 0x05 loses the connection and starts a new one. The client's reader
// must not crash, throw or hang; each connection's request stays a request for
// the extension under the client's name, the divider before the history comes
// at most once a connection, and a time it shows is one a screen can show.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "client/room_reader.h"
#include "protocol/extension.h"
#include "protocol/wire_format.h"

namespace oxli::fuzz {
namespace {

using client::ClientEvent;

void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "client reader fault: %s\n", what);
  std::abort();
}

constexpr std::string_view kNickname = "ada";
constexpr std::string_view kNewConnection = "\x05";

}  // namespace
}  // namespace oxli::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace oxli;
  using namespace oxli::fuzz;
  int dividers = 0;
  client::RoomReader reader([&dividers](ClientEvent event) {
    if (event.kind == ClientEvent::Kind::kEarlierMessages) ++dividers;
    Require(dividers <= 1, "one divider before the history");
    if (event.when) {
      Require(event.when->time_since_epoch() >= std::chrono::milliseconds(0),
              "a time after 1970");
    }
  });
  const auto start = [&] {
    dividers = 0;
    const std::string request = reader.StartConnection("h:1", kNickname);
    const std::optional<protocol::JoinRequest> read =
        protocol::ParseJoinRequest(
            std::string_view(request).substr(0, request.size() - 1));
    Require(read && read->extension && read->nickname == kNickname &&
                read->resume != protocol::JoinRequest::Resume::kMalformed,
            "the request asks for the extension under the name");
  };
  start();
  std::string_view stream(reinterpret_cast<const char*>(data), size);
  for (;;) {
    const std::size_t end = stream.find(protocol::kMessageEnd);
    const std::string_view piece = stream.substr(0, end);
    if (piece == kNewConnection) {
      reader.ConnectionLost();
      start();
    } else {
      reader.Read(piece);
    }
    if (end == std::string_view::npos) break;
    stream.remove_prefix(end + 1);
  }
  return 0;
}
