/*
 * Writes the first bytes of a binary frame: the byte that marks the message as whole, then the
 * payload length in the shortest of its three forms, the longer two in network byte order.
 */
#include "host/bytes/websocket_frame.h"

#include <cstdint>

namespace oxli::host {
namespace {

constexpr char kFinalBinary = static_cast<char>(0x82);
constexpr std::size_t kLongestSevenBitLength = 125;
constexpr char kSixteenBitLength = 126;
constexpr char kSixtyFourBitLength = 127;

void AppendBigEndian(std::uint64_t value, int bytes, std::string& out) {
  for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) {
    out.push_back(static_cast<char>((value >> shift) & 0xff));
  }
}

}  // namespace

void AppendBinaryFrameHeader(std::size_t payload_size, std::string& out) {
  out.push_back(kFinalBinary);
  if (payload_size <= kLongestSevenBitLength) {
    out.push_back(static_cast<char>(payload_size));
  } else if (payload_size <= 0xffff) {
    // A payload of 200 bytes gives 82 7E 00 C8.
    out.push_back(kSixteenBitLength);
    AppendBigEndian(payload_size, 2, out);
  } else {
    out.push_back(kSixtyFourBitLength);
    AppendBigEndian(payload_size, 8, out);
  }
}

}  // namespace oxli::host
