#ifndef OXLI_TESTS_SUPPORT_LOOPBACK_EXPECTATIONS_H_
#define OXLI_TESTS_SUPPORT_LOOPBACK_EXPECTATIONS_H_

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tests/support/loopback_client.h"
#include "tests/support/wire_notation.h"

namespace oxli::testing {

// Whether the next bytes a test client (one that reads with Read(size), plain
// or over TLS) receives are exactly expected; for EXPECT_TRUE, so a failure
// names the line that expected them.
template <typename Client>
::testing::AssertionResult Receives(Client& client,
                                    const std::string& expected) {
  const std::string received = client.Read(expected.size());
  if (received == expected) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "received " << ::testing::PrintToString(received)
         << "\n  instead of " << ::testing::PrintToString(expected);
}

// Sends a join under nickname and expects the answer, byte for byte.
inline void JoinAndExpect(LoopbackClient& client, std::string_view nickname,
                          const std::string& answer) {
  client.Send(Wire("CON|") + std::string(nickname) + Wire("#"));
  EXPECT_TRUE(Receives(client, answer)) << nickname;
}

// Has the host send a long line of its own, again and again, each one read
// by watcher before the next goes out, so that only a client that stopped
// reading falls behind; succeeds once watcher reads that client's leave, and
// fails on anything else, on a second leave, or when no leave came within
// 2,000 lines. send_host_line(text) sends one line.
template <typename SendHostLine>
::testing::AssertionResult HostLinesUntilLeave(SendHostLine send_host_line,
                                               LoopbackClient& watcher,
                                               const std::string& leave) {
  const std::string text(60000, 'x');
  const std::string line = Wire("MSG|host|") + text + Wire("#");
  bool left = false;
  for (int sent = 0; sent < 2000 && !left; ++sent) {
    send_host_line(text);
    for (std::string message = watcher.ReadUntil(Wire("#")); message != line;
         message = watcher.ReadUntil(Wire("#"))) {
      if (message != leave || left) {
        return ::testing::AssertionFailure()
               << "read " << ::testing::PrintToString(message) << " after "
               << sent << " lines";
      }
      left = true;
    }
  }
  if (left) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "no leave after 2,000 lines";
}

}  // namespace oxli::testing

#endif  // OXLI_TESTS_SUPPORT_LOOPBACK_EXPECTATIONS_H_
