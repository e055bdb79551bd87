#include "host/net/first_bytes.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/wire_notation.h"

namespace oxli::host {
namespace {

using oxli::testing::Wire;

TEST(FirstBytesTest, MethodAndSpaceMakeARequestAndTheirStartWaits) {
  const struct {
    std::string bytes;
    FirstBytes expected;
  } kCases[] = {
      {"", FirstBytes::kUndecided},
      {"G", FirstBytes::kUndecided},
      {"GE", FirstBytes::kUndecided},
      {"GET", FirstBytes::kUndecided},
      {"GET ", FirstBytes::kHttp},
      {"GET / HTTP/1.1\r\n", FirstBytes::kHttp},
      {"HEAD /", FirstBytes::kHttp},
      {"P", FirstBytes::kUndecided},
      {"PU", FirstBytes::kUndecided},
      {"PATCH ", FirstBytes::kHttp},
      {"OPTIONS ", FirstBytes::kHttp},
      {"CONNECT host:1 ", FirstBytes::kHttp},
      {"CO", FirstBytes::kUndecided},
      {Wire("CON|alice#"), FirstBytes::kRoomClient},
      {"CONN", FirstBytes::kUndecided},
      {"TRACE ", FirstBytes::kHttp},
      {"DELETE ", FirstBytes::kHttp},
      {Wire("GET#"), FirstBytes::kRoomClient},
      {"GEX", FirstBytes::kRoomClient},
      {"get ", FirstBytes::kRoomClient},
      {"GETS ", FirstBytes::kRoomClient},
      {Wire("MSG|"), FirstBytes::kRoomClient},
      {Wire("#"), FirstBytes::kRoomClient},
      // A TLS record header with a ClientHello, and its start.
      {std::string("\x16\x03\x01\x02\x00\x01", 6), FirstBytes::kTls},
      {std::string("\x16\x03\x03\x00\x50\x01rest", 10), FirstBytes::kTls},
      {std::string("\x16\x03", 2), FirstBytes::kUndecided},
      {std::string("\x16\x03\x04\x00\x50", 5), FirstBytes::kUndecided},
      {std::string("\x16\x03\x10", 3), FirstBytes::kRoomClient},
      {std::string("\x16\x03\x01\x00\x03", 5), FirstBytes::kRoomClient},
      {std::string("\x16\x03\x01\x02\x00\x02", 6), FirstBytes::kRoomClient},
      {std::string("\x16\x02", 2), FirstBytes::kRoomClient},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ClassifyFirstBytes(c.bytes), c.expected) << c.bytes;
  }
}

}  // namespace
}  // namespace oxli::host
