#ifndef OXLI_TESTS_SUPPORT_LOOPBACK_EXPECTATIONS_H_
#define OXLI_TESTS_SUPPORT_LOOPBACK_EXPECTATIONS_H_

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tests/support/loopback_client.h"
#include "tests/support/wire_notation.h"

namespace oxli::testing {

// Whether the next bytes the client receives are exactly expected; for
// EXPECT_TRUE, so a failure names the line that expected them.
inline ::testing::AssertionResult Receives(LoopbackClient& client,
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

}  // namespace oxli::testing

#endif  // OXLI_TESTS_SUPPORT_LOOPBACK_EXPECTATIONS_H_
