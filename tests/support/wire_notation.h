#ifndef OXLI_TESTS_SUPPORT_WIRE_NOTATION_H_
#define OXLI_TESTS_SUPPORT_WIRE_NOTATION_H_

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "protocol/wire_format.h"

namespace oxli::testing {

// Wire bytes written readably: '|' stands for the field separator and '#' for
// the message end, so Wire("ENT|bob#") reads as the message it is. Tests keep
// both characters out of the names and texts they use.
inline std::string Wire(std::string_view notation) {
  std::string bytes(notation);
  std::replace(bytes.begin(), bytes.end(), '|', protocol::kFieldSeparator);
  std::replace(bytes.begin(), bytes.end(), '#', protocol::kMessageEnd);
  return bytes;
}

// Cuts what a peer receives into pieces, each a message without its end,
// however the bytes were chunked on the way; what follows the last end waits
// for the next bytes. Kept apart from the product's reassembler so that a
// fault there cannot hide itself in the tests that read the host.
class WireSplitter {
 public:
  // Calls on_piece(std::string) for each message that bytes completes.
  template <typename OnPiece>
  void Feed(std::string_view bytes, OnPiece&& on_piece) {
    for (std::size_t end = bytes.find(protocol::kMessageEnd);
         end != std::string_view::npos;
         end = bytes.find(protocol::kMessageEnd)) {
      unfinished_.append(bytes.substr(0, end));
      on_piece(std::exchange(unfinished_, {}));
      bytes.remove_prefix(end + 1);
    }
    unfinished_.append(bytes);
  }

  const std::string& unfinished() const { return unfinished_; }
  void Clear() { unfinished_.clear(); }

 private:
  std::string unfinished_;
};

}  // namespace oxli::testing

#endif  // OXLI_TESTS_SUPPORT_WIRE_NOTATION_H_
