#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/faults/headless_host.h"
#include "tests/faults/room_client.h"

namespace oxli::faults {
namespace {

TEST(PortInUse, SecondHostFailsAndTheFirstKeepsServing) {
  HeadlessHost first;
  const std::string port = std::to_string(first.port());
  ChildProcess second(
      {OXLI_BINARY, "--headless", "--nickname", "second", "--port", port}, {});
  EXPECT_EQ(second.WaitForExit(kPatience), 1);
  EXPECT_TRUE(second.Stderr().starts_with("oxli: Could not listen on port " +
                                          port + ": "))
      << second.Stderr();
  EXPECT_TRUE(second.Lines().empty());

  ClientNetwork network;
  RoomClient client(network, first.port());
  EXPECT_EQ(client.Join("client"), "host\r\nclient");
  EXPECT_EQ(first.Stop(), 0);
}

TEST(Sigterm, DuringABroadcastClosesEveryoneWithoutAWord) {
  constexpr int kReaders = 20;
  // The whole flood stays under a reader's output bound (1 MiB), so a reader
  // that the test reads late is never dropped as slow, which would tell the
  // others with a LEA; it is still 18 MB to send in all when SIGTERM comes.
  constexpr int kLines = 900;
  HeadlessHost host;
  ClientNetwork network;
  std::vector<std::unique_ptr<RoomClient>> readers;
  for (int i = 0; i < kReaders; ++i) {
    readers.push_back(std::make_unique<RoomClient>(network, host.port()));
    ASSERT_TRUE(readers.back()->Join("r" + std::to_string(i)));
  }
  RoomClient flooder(network, host.port());
  ASSERT_TRUE(flooder.Join("flooder"));
  const std::string padding(1000, '=');
  std::string flood;
  for (int i = 0; i < kLines; ++i) {
    flood += Wire("MSG|flooder|" + std::to_string(i) + padding + "#");
  }
  flooder.Send(std::move(flood));
  ASSERT_TRUE(readers.back()->WaitFor(
      [](std::string_view p) { return p.starts_with("MSG"); }));

  host.process().Signal(SIGTERM);
  EXPECT_EQ(host.process().WaitForExit(kPatience), 0)
      << host.process().Stderr();
  for (auto& reader : readers) {
    EXPECT_TRUE(reader->WaitForClose());
    // What arrived is a clean prefix of the flood: no leave, nothing torn.
    int next = 0;
    for (const RoomClient::Piece& piece : reader->Pieces()) {
      EXPECT_FALSE(piece.bytes.starts_with("LEA")) << piece.bytes;
      if (!piece.bytes.starts_with("MSG")) continue;
      EXPECT_EQ(piece.bytes,
                Wire("MSG|flooder|" + std::to_string(next) + padding));
      ++next;
    }
  }
  EXPECT_TRUE(flooder.WaitForClose());
}

}  // namespace
}  // namespace oxli::faults
