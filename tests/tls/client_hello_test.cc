/*
 * Feeds RecogniseClientHello the opening bytes of connections and checks whether it says TLS, not
 * TLS, or that it needs more. One test is a table of complete and broken openings, one grows a
 * real hello byte by byte, and one pins down how early a refusal comes. Nothing is shared but the
 * sample hello, and no socket is involved.
 */
#include "host/tls/client_hello.h"

#include <gtest/gtest.h>

#include <string>

namespace oxli::host::tls {
namespace {

using namespace std::string_literals;

// The first bytes of a ClientHello as OpenSSL sends it.
const std::string kHello = "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03"s;

TEST(ClientHelloTest, TellsFirstBytesApart) {
  // bytes is a std::string, not a C string, because many rows hold NUL bytes. Those rows need the
  // s suffix: without it the literal would be cut at its first NUL, and the row would test a
  // shorter input.
  struct Case {
    const char* name;
    std::string bytes;
    HelloVerdict verdict;
  };
  // Byte 0 is the record type, 1 and 2 the version, 3 and 4 the length with the high byte first, 5
  // the handshake type. So 0x40 0x00 is 16384, the longest length taken, and 0x40 0x01 is one too
  // many. A length of 3 is refused because a handshake header alone takes 4 bytes.
  const Case cases[] = {
      {"nothing yet", "", HelloVerdict::kNeedMore},
      {"a whole hello's start", kHello, HelloVerdict::kTls},
      {"exactly the bytes needed", kHello.substr(0, 6), HelloVerdict::kTls},
      {"record version 3.0 (SSL 3 framing)", "\x16\x03\x00\x00\x30\x01"s,
       HelloVerdict::kTls},
      {"record version 3.3", "\x16\x03\x03\x00\x30\x01"s, HelloVerdict::kTls},
      {"a room client's CON", "CON\x02name\x04", HelloVerdict::kNotTls},
      {"an HTTP request", "GET / HTTP/1.1\r\n", HelloVerdict::kNotTls},
      {"garbage after 0x16", "\x16garbage"s, HelloVerdict::kNotTls},
      {"0x16 and a NUL", "\x16\x00"s, HelloVerdict::kNotTls},
      {"major version 2", "\x16\x02\x01\x00\x30\x01"s, HelloVerdict::kNotTls},
      {"minor version past 3.x", "\x16\x03\x10\x00\x30\x01"s,
       HelloVerdict::kNotTls},
      {"a record too short for a handshake header", "\x16\x03\x01\x00\x03\x01"s,
       HelloVerdict::kNotTls},
      {"an empty record", "\x16\x03\x01\x00\x00\x01"s, HelloVerdict::kNotTls},
      {"a record longer than TLS allows", "\x16\x03\x01\x40\x01\x01"s,
       HelloVerdict::kNotTls},
      {"the longest record TLS allows", "\x16\x03\x01\x40\x00\x01"s,
       HelloVerdict::kTls},
      {"a ServerHello", "\x16\x03\x03\x00\x30\x02"s, HelloVerdict::kNotTls},
      {"application data", "\x17\x03\x03\x00\x30\x01"s, HelloVerdict::kNotTls},
      {"an SSL 2 hello", "\x80\x2e\x01\x03\x01"s, HelloVerdict::kNotTls},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RecogniseClientHello(c.bytes), c.verdict) << c.name;
  }
}

// Bytes that arrive one at a time: undecided up to the sixth, then TLS.
TEST(ClientHelloTest, WaitsForTheSixthByteWhenTheyComeOneAtATime) {
  // The bound is inclusive, so the sizes run from 0, the empty string, to 11, the whole of kHello.
  // Sizes 0 to 5 must be undecided, 6 to 11 TLS.
  for (std::size_t size = 0; size <= kHello.size(); ++size) {
    EXPECT_EQ(RecogniseClientHello(kHello.substr(0, size)),
              size < kClientHelloBytesNeeded ? HelloVerdict::kNeedMore
                                             : HelloVerdict::kTls)
        << size << " bytes";
  }
}

// A room client is sorted at its first byte, never held for more.
TEST(ClientHelloTest, DecidesAtTheFirstByteThatCannotFit) {
  EXPECT_EQ(RecogniseClientHello("C"), HelloVerdict::kNotTls);
  EXPECT_EQ(RecogniseClientHello("\x16"), HelloVerdict::kNeedMore);
  EXPECT_EQ(RecogniseClientHello("\x16\x03\x01\x00"s), HelloVerdict::kNeedMore);
  // Refused at the second byte, although four bytes are still to come: no major version but 3
  // fits.
  EXPECT_EQ(RecogniseClientHello("\x16\x04"s), HelloVerdict::kNotTls);
}

}  // namespace
}  // namespace oxli::host::tls
