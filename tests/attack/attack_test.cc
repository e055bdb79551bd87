// The binary with the limits it ships with and TLS on its port, attacked
// there for a fixed time from many loopback addresses at once, while two
// clients chat through it. OXLI_ATTACK_SECONDS sets the time (default 20).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "host/tls/self_signed.h"
#include "tests/attack/attackers.h"
#include "tests/faults/headless_host.h"
#include "tests/faults/room_client.h"
#include "tests/support/scratch_directory.h"

namespace oxli::attack {
namespace {

using faults::HeadlessHost;
using faults::RoomClient;
using faults::Wire;
using std::chrono::milliseconds;

// Well inside the default flood limits, so that neither chatter is paced.
constexpr milliseconds kChatInterval{200};

Clock::duration AttackTime() {
  const char* seconds = std::getenv("OXLI_ATTACK_SECONDS");
  return std::chrono::seconds(seconds != nullptr ? std::atoi(seconds) : 20);
}

std::string Line(const std::string& name, int number) {
  return "MSG|" + name + "|" + name + " says " + std::to_string(number);
}

// The lines from `name` that reader received, which must be 0, 1, 2, ...
// up to `count`, none missing, none twice.
void ExpectEveryLine(const RoomClient& reader, const std::string& name,
                     int count) {
  const std::string head = Wire("MSG|" + name + "|");
  int next = 0;
  for (const RoomClient::Piece& piece : reader.Pieces()) {
    if (!piece.bytes.starts_with(head)) continue;
    ASSERT_EQ(piece.bytes, Wire(Line(name, next))) << "a line went missing";
    ++next;
  }
  EXPECT_EQ(next, count);
}

TEST(Attack, TwoClientsChatThroughEveryAttackAndTheHostStaysUp) {
  // With TLS on the port, so that its handshakes are attacked too.
  const testing::ScratchDirectory pair;
  const host::tls::PemPair pem = host::tls::MakeSelfSigned(
      {"localhost"}, {"127.0.0.1"}, std::chrono::days(1));
  HeadlessHost host(
      {.arguments = {"--tls-cert",
                     pair.Write("certificate.pem", pem.certificate).string(),
                     "--tls-key", pair.Write("key.pem", pem.key).string()}});
  faults::ClientNetwork network;
  RoomClient alice(network, host.port(), {.from = "127.0.0.2"});
  RoomClient bob(network, host.port(), {.from = "127.0.0.3"});
  ASSERT_TRUE(alice.Join("alice"));
  ASSERT_TRUE(bob.Join("bob"));

  std::atomic<bool> host_gone = false;
  const StopAt stop{Clock::now() + AttackTime(), host_gone};
  struct Kind {
    const char* name;
    std::function<void(std::uint16_t, const StopAt&, Tally&)> run;
    Tally tally;
  };
  Kind kinds[] = {
      {"slowloris", Slowloris, {}},
      {"huge headers", HugeHeaders, {}},
      {"garbage", Garbage, {}},
      {"connect/close storm", ConnectCloseStorm, {}},
      {"bad WebSocket frames", BadFrames, {}},
      {"TLS handshakes", TlsHandshakes, {}},
  };
  std::vector<std::thread> attackers;
  for (Kind& kind : kinds) {
    attackers.emplace_back([&kind, &stop, port = host.port()] {
      kind.run(port, stop, kind.tally);
    });
  }

  int sent = 0;
  std::optional<int> exit_status;
  while (!stop.Reached()) {
    alice.Send(Wire(Line("alice", sent) + "#"));
    bob.Send(Wire(Line("bob", sent) + "#"));
    ++sent;
    std::this_thread::sleep_for(kChatInterval);
    exit_status = host.process().WaitForExit(milliseconds(0));
    if (exit_status) host_gone = true;
  }
  for (std::thread& attacker : attackers) attacker.join();
  for (const Kind& kind : kinds) {
    std::printf("%s: %ld connections, %ld refused, %ld ended by the host\n",
                kind.name, kind.tally.connections.load(),
                kind.tally.refused.load(), kind.tally.ended_by_host.load());
  }
  ASSERT_FALSE(exit_status)
      << "the host exited with status " << *exit_status << ":\n"
      << host.process().Stderr();

  // The last line of each has reached the other, so every earlier one has
  // had its chance.
  EXPECT_TRUE(bob.WaitForPiece(Wire(Line("alice", sent - 1))));
  EXPECT_TRUE(alice.WaitForPiece(Wire(Line("bob", sent - 1))));
  ExpectEveryLine(bob, "alice", sent);
  ExpectEveryLine(alice, "bob", sent);
  for (const RoomClient::Piece& piece : alice.Pieces()) {
    EXPECT_NE(piece.bytes, Wire("LEA|bob")) << "bob was dropped";
  }
  for (const RoomClient::Piece& piece : bob.Pieces()) {
    EXPECT_NE(piece.bytes, Wire("LEA|alice")) << "alice was dropped";
  }
  EXPECT_EQ(host.Stop(), 0) << host.process().Stderr();
}

}  // namespace
}  // namespace oxli::attack
