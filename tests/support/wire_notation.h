#ifndef OXLI_TESTS_SUPPORT_WIRE_NOTATION_H_
#define OXLI_TESTS_SUPPORT_WIRE_NOTATION_H_

#include <algorithm>
#include <string>
#include <string_view>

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

}  // namespace oxli::testing

#endif  // OXLI_TESTS_SUPPORT_WIRE_NOTATION_H_
