#ifndef OXLI_HOST_ROOM_ROOM_H_
#define OXLI_HOST_ROOM_ROOM_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "host/room/host_commands.h"
#include "host/room/join_gate.h"
#include "host/room/mod_chat.h"
#include "host/room/mod_protocol.h"
#include "host/room/mod_server.h"
#include "host/room/room_limits.h"
#include "host/room/room_view.h"
#include "host/room/socket_component.h"

namespace oxli::host {

// The whole room on top of one socket component: receives its events,
// reassembles and dispatches what clients send, keeps the limits, and takes
// the host's own requests. Network thread only.
class Room : public SocketEvents {
 public:
  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;

  Room(SocketComponent& sockets, RoomView& view, RoomLimits limits = {},
       Now now = &Clock::now);

  // Full reset, then listens; on success the host is in the room under
  // nickname.
  std::error_code Start(std::uint16_t port, std::string nickname);

  // Where events are numbered and kept, and the clock that stamps them;
  // before Start.
  void UseHistory(std::unique_ptr<history::HistoryStore> history) {
    protocol_.UseHistory(std::move(history));
  }
  void SetUnixClock(ModProtocol::UnixClock clock) {
    protocol_.SetUnixClock(std::move(clock));
  }

  // From now on only clients that the gate admits join (see
  // ModProtocol::UseGate); before Start. The gate outlives the room.
  void UseGate(JoinGate& gate);

  // The OXL says that the port serves TLS too; before Start.
  void AnnounceTls() { protocol_.AnnounceTls(); }

  // The host's own chat line, sent and shown as given.
  void SendHostLine(std::string_view text);

  // Tells the extension's clients that the host is closing (their output
  // drains on its own), drops every other client without a word and stops
  // listening. Whether any client was told.
  bool Shutdown();

  // The coarse periodic work, about once a second: connections that have
  // not joined in time leave, and a history that stopped keeping events is
  // named in the transcript.
  void Sweep();

  void OnConnectionRequest(RequestId request) override;
  void OnDataArrival(SlotIndex slot, std::string_view bytes) override;
  void OnOverheadRead(SlotIndex slot, std::size_t bytes, int frames) override;
  void OnReadResumed(SlotIndex slot) override;
  void OnClose(SlotIndex slot) override;
  void OnConnectionFault(std::string_view address) override;
  bool RefusesAddress(const std::string& address) override;
  void OnConnectionRefused(std::string_view address,
                           ConnectionRefusal refusal) override;

  // How many connections were closed after an internal error.
  std::uint64_t connection_faults() const { return connection_faults_; }

  HostCommands& commands() { return commands_; }
  const ModChat& chat() const { return chat_; }
  const ModProtocol& protocol() const { return protocol_; }
  const ModServer& server() const { return server_; }

 private:
  void NoteHistoryError();
  // Acts on the pieces in bytes while the client keeps within its budget and
  // the room within its own; past either, holds the rest back and pauses
  // reading until the budget refills.
  void Take(SlotIndex slot, std::string_view bytes);
  // Whether the room may relay what the piece would send now. A piece it
  // may not is paid for all the same, so senders held back by the room are
  // let go in the order they came to it, each in turn; wait says for how
  // long.
  bool RoomAffords(SlotIndex slot, std::string_view piece,
                   Clock::duration& wait);
  void Dispatch(SlotIndex slot, std::string_view piece);
  // The gate's verdict on a join: what the client sent after its CON waited
  // for it, and is acted on now.
  void OnJoinVerdict(SlotIndex slot, std::uint64_t ticket, JoinVerdict verdict);
  // How long the client must wait after these, zero within its budget.
  Clock::duration Charge(SlotIndex slot, std::int64_t messages,
                         std::size_t bytes);
  // How long it must wait after what it was charged so far.
  Clock::duration Owed(SlotIndex slot);

  Now now_;
  RoomView& view_;
  ModServer server_;
  ModChat chat_;
  ModProtocol protocol_;
  HostCommands commands_;
  FloodBudget room_budget_;
  std::uint64_t connection_faults_ = 0;
  // When the last fault was named in the transcript: at most one line a
  // minute, so that a fault a peer can repeat cannot flood it.
  std::optional<Clock::time_point> fault_named_at_;
};

}  // namespace oxli::host

#endif  // OXLI_HOST_ROOM_ROOM_H_
