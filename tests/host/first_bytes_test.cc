#include "host/first_bytes.h"

#include <gtest/gtest.h>

namespace oxli::host {
namespace {

TEST(FirstBytesTest, MethodAndSpaceMakeARequestAndTheirStartWaits) {
  const struct {
    const char* bytes;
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
      {"CON\x02"
       "alice\x04",
       FirstBytes::kRoomClient},
      {"CONN", FirstBytes::kUndecided},
      {"TRACE ", FirstBytes::kHttp},
      {"DELETE ", FirstBytes::kHttp},
      {"GET\x04", FirstBytes::kRoomClient},
      {"GEX", FirstBytes::kRoomClient},
      {"get ", FirstBytes::kRoomClient},
      {"GETS ", FirstBytes::kRoomClient},
      {"MSG\x02", FirstBytes::kRoomClient},
      {"\x04", FirstBytes::kRoomClient},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ClassifyFirstBytes(c.bytes), c.expected) << c.bytes;
  }
}

}  // namespace
}  // namespace oxli::host
