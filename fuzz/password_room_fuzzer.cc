// Drives a password room over the fake socket component with a script read
// from the fuzzer's bytes: clients connect, send bytes, join with password
// and invite fields or without, close, and a gate of the harness answers
// each judgement in any order and with any verdict, after the connection
// may be gone. After every step: a connection the gate has not admitted was
// sent nothing but the answer (OXL) and a BYE, so no stranger reads the
// room; a refused one is told BYE password and closed; one judgement at a
// time per connection; a plain client's CON closes it without a word.
//
// Script: one operation byte (low three bits the operation, the rest the
// client it acts on) and its arguments. 0 connects (from one of four
// addresses), 1 sends bytes, 2 joins with the extension and the fields the
// next byte picks, 3 answers a judgement, 4 the peer closes, 5 the host
// speaks, 6 the join timeout passes, 7 resumes a paused read.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/script.h"
#include "host/room/join_gate.h"
#include "host/room/room.h"
#include "protocol/extension.h"
#include "protocol/reassembler.h"
#include "protocol/wire_format.h"
#include "tests/support/fake_socket_component.h"
#include "tests/support/recording_room_view.h"

namespace oxli::fuzz {
namespace {

using host::JoinVerdict;
using host::SlotIndex;
using host::SocketState;

constexpr int kMaxSteps = 96;

void Require(bool holds, const std::string& what) {
  if (holds) return;
  std::fprintf(stderr, "password room fault: %s\n", what.c_str());
  std::abort();
}

// Keeps every judgement; the harness answers them when the script says.
class HarnessGate final : public host::JoinGate {
 public:
  void Judge(host::JoinAttempt attempt, Answer answer) override {
    waiting.push_back({std::move(attempt), std::move(answer)});
  }
  bool TakeInvite(const host::JoinAttempt& attempt) override {
    return attempt.invite && invite_left;
  }
  // Whether an invite that admitted still has its use when the join takes
  // it (another may have taken the last one meanwhile).
  bool invite_left = true;
  struct Waiting {
    host::JoinAttempt attempt;
    Answer answer;
    // The connection it came from, as the harness numbers them.
    SlotIndex slot = 0;
    int connection = 0;
  };
  std::deque<Waiting> waiting;
};

class Harness {
 public:
  Harness()
      : room_(sockets_, view_,
              host::RoomLimits{.join_timeout_seconds = 60,
                               .max_per_address = 0,
                               .flood_lines = 0,
                               .flood_bytes = 0,
                               .room_bytes = 0},
              [this] { return now_; }) {
    sockets_.SetEvents(room_);
    room_.UseGate(gate_);
    Require(!room_.Start(4800, "host"), "the room did not start");
  }

  void Connect(std::uint8_t from) {
    const SlotIndex slot =
        sockets_.Connect("127.0.0." + std::to_string(from % 4 + 1));
    if (slot > 0) {
      if (!admitted_.contains(slot)) slots_.push_back(slot);
      admitted_[slot] = false;
      connection_[slot] = ++connections_;
      streams_[slot] = protocol::Reassembler();
    }
    Check();
  }

  void Send(std::size_t which, const std::string& bytes) {
    const SlotIndex slot = Pick(which);
    if (slot == 0) return;
    const std::size_t judged = gate_.waiting.size();
    const bool was_admitted = admitted_[slot];
    sockets_.Receive(slot, bytes);
    if (!was_admitted) CheckPlainJoin(slot, bytes);
    Require(gate_.waiting.size() <= judged + 1,
            "one arrival was judged more than once");
    if (gate_.waiting.size() > judged) {
      gate_.waiting.back().slot = slot;
      gate_.waiting.back().connection = connection_[slot];
    }
    Check();
  }

  void Join(std::size_t which, const std::string& name, std::uint8_t fields,
            const std::string& secret) {
    std::string join = protocol::BuildJoinRequest(name, std::nullopt);
    join.pop_back();
    if ((fields & 1) != 0) {
      join += protocol::kFieldSeparator + std::string(protocol::kPasswordKey) +
              "=" + secret;
    }
    if ((fields & 2) != 0) {
      join += protocol::kFieldSeparator + std::string(protocol::kInviteKey) +
              "=" + secret;
    }
    join += protocol::kMessageEnd;
    // Chat lines right behind the join, in the same arrival.
    if ((fields & 4) != 0) join += "MSG\x02x\x02right after\x04";
    Send(which, join);
  }

  void Answer(std::uint8_t pick) {
    if (gate_.waiting.empty()) return;
    const std::size_t at = pick % gate_.waiting.size();
    HarnessGate::Waiting judged = std::move(gate_.waiting[at]);
    gate_.waiting.erase(gate_.waiting.begin() +
                        static_cast<std::ptrdiff_t>(at));
    const auto verdict = static_cast<JoinVerdict>((pick >> 4) % 7);
    gate_.invite_left = (pick & 8) != 0;
    // Once admitted, a client may be sent the room, even when it is closed
    // in the same step (a name refused by the join that follows, an invite
    // used up meanwhile).
    if ((verdict == JoinVerdict::kAdmitted ||
         verdict == JoinVerdict::kInvited) &&
        connection_[judged.slot] == judged.connection) {
      admitted_[judged.slot] = true;
    }
    judged.answer(verdict);
    sockets_.FinishHandler();
    Check();
  }

  void PeerClose(std::size_t which) {
    const SlotIndex slot = Pick(which);
    if (slot == 0) return;
    sockets_.PeerClose(slot);
    Check();
  }

  void HostLine(const std::string& text) {
    room_.SendHostLine(protocol::RemoveFramingBytes(text));
    sockets_.FinishHandler();
    Check();
  }

  void JoinTimeoutPasses() {
    now_ += std::chrono::seconds(61);
    room_.Sweep();
    sockets_.FinishHandler();
    Check();
  }

  void Resume(std::size_t which) {
    const SlotIndex slot = Pick(which);
    if (slot == 0 || sockets_.paused_for(slot) == decltype(now_)::duration{}) {
      return;
    }
    sockets_.ResumeReading(slot);
    Check();
  }

 private:
  // A connected slot, 0 when none is.
  SlotIndex Pick(std::size_t which) {
    std::vector<SlotIndex> open;
    for (const SlotIndex slot : slots_) {
      if (sockets_.State(slot) == SocketState::kConnected) open.push_back(slot);
    }
    return open.empty() ? 0 : open[which % open.size()];
  }

  // A plain client that sends a CON is closed with nothing sent. The
  // harness cuts the connection's stream as the room does.
  void CheckPlainJoin(SlotIndex slot, const std::string& bytes) {
    bool plain_join = false;
    bool asked = false;
    streams_[slot].Feed(bytes, [&](std::string_view piece) {
      if (plain_join || asked) return;
      const auto request = protocol::ParseJoinRequest(piece);
      if (!request) return;
      (request->extension ? asked : plain_join) = true;
    });
    if (!plain_join || room_.chat().Clients()[slot].extension) return;
    Require(sockets_.State(slot) != SocketState::kConnected,
            "a plain client's CON did not close it");
    Require(sockets_.SentTo(slot).empty(),
            "a plain client refused was sent something");
  }

  void Check() {
    for (const SlotIndex slot : slots_) {
      // The record is cleared when the connection goes; the harness keeps
      // whether it was admitted until the slot is taken again.
      bool& admitted = admitted_[slot];
      if (room_.chat().Clients().size() > static_cast<std::size_t>(slot) &&
          room_.chat().Clients()[slot].admitted) {
        admitted = true;
      }
      if (admitted) continue;
      bool bye = false;
      protocol::Reassembler reader;
      reader.Feed(sockets_.SentTo(slot), [&](std::string_view piece) {
        if (protocol::ParseBye(piece)) {
          Require(!bye, "a stranger was told BYE twice");
          bye = true;
          return;
        }
        Require(!bye, "a stranger was sent something after its BYE");
        Require(protocol::ParseOffer(piece).has_value(),
                "a stranger was sent " + std::string(piece));
      });
      if (bye) {
        Require(sockets_.State(slot) != SocketState::kConnected,
                "a stranger told BYE stays connected");
      }
    }
  }

  std::chrono::steady_clock::time_point now_{};
  testing::FakeSocketComponent sockets_;
  testing::RecordingRoomView view_;
  HarnessGate gate_;
  host::Room room_;
  std::vector<SlotIndex> slots_;
  std::map<SlotIndex, bool> admitted_;
  std::map<SlotIndex, protocol::Reassembler> streams_;
  std::map<SlotIndex, int> connection_;
  int connections_ = 0;
};

}  // namespace
}  // namespace oxli::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes,
                                      std::size_t size) {
  oxli::fuzz::Script script(bytes, size);
  oxli::fuzz::Harness room;
  for (int step = 0; step < oxli::fuzz::kMaxSteps && !script.done(); ++step) {
    const std::uint8_t operation = script.Byte();
    const std::size_t which = operation >> 3;
    switch (operation & 7) {
      case 0:
        room.Connect(script.Byte());
        break;
      case 1:
        room.Send(which, script.Text());
        break;
      case 2: {
        const std::string name = script.Text();
        const std::uint8_t fields = script.Byte();
        room.Join(which, oxli::protocol::RemoveFramingBytes(name), fields,
                  oxli::protocol::RemoveFramingBytes(script.Text()));
        break;
      }
      case 3:
        room.Answer(script.Byte());
        break;
      case 4:
        room.PeerClose(which);
        break;
      case 5:
        room.HostLine(script.Text());
        break;
      case 6:
        room.JoinTimeoutPasses();
        break;
      case 7:
        room.Resume(which);
        break;
    }
  }
  return 0;
}
