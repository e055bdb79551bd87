#ifndef OXLI_HOST_ROOM_MOD_PROTOCOL_H_
#define OXLI_HOST_ROOM_MOD_PROTOCOL_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/room/history_store.h"
#include "host/room/join_gate.h"
#include "host/room/mod_chat.h"
#include "host/room/mod_server.h"
#include "host/room/name_claims.h"
#include "host/room/present_names.h"
#include "host/room/room_view.h"
#include "host/room/user_list_message.h"
#include "protocol/extension.h"

namespace oxli::host {

// The room's behaviour: joining, chat lines, leaving, and the user list sent
// to a newcomer; for clients that ask for the extension, the answer, the
// history, numbered events and a reason before a close. Every ENT, LEA and
// MSG is an event: numbered, kept in the history, and built once for plain
// clients and once, numbered, for the extension's. Handlers run to their
// end: a broadcast only queues output, so no other event is handled in the
// middle of one. Network thread only.
class ModProtocol {
 public:
  using Clock = std::chrono::steady_clock;
  // The host's clock as events are stamped: Unix time in milliseconds.
  using UnixClock = std::function<std::uint64_t()>;

  ModProtocol(ModChat& chat, const ModServer& server, RoomView& view);

  // Where events are numbered and kept; a room starts with the last
  // limits::kDefaultHistoryEvents in memory.
  void UseHistory(std::unique_ptr<history::HistoryStore> history);
  const history::HistoryStore& history() const { return *history_; }
  // See HistoryStore::TakeWriteError.
  std::optional<std::string> TakeHistoryError() {
    return history_->TakeWriteError();
  }
  void SetUnixClock(UnixClock clock) { unix_clock_ = std::move(clock); }

  // The host alone in the user list, after a start or a shutdown.
  void ResetUserList();

  // Where the gate's verdict on a slot's join goes; ticket names the
  // connection's attempt, so a verdict for one that is gone is told apart.
  using VerdictSink =
      std::function<void(SlotIndex slot, std::uint64_t ticket, JoinVerdict)>;
  // From now on the room has a password: a join goes ahead only once the
  // gate admits it, and only admitted clients are sent the room's events.
  // Before the room starts; the gate outlives the room.
  void UseGate(JoinGate& gate, VerdictSink sink);
  bool HasGate() const { return gate_ != nullptr; }
  // Whether the slot's join waits for the gate's verdict.
  bool AwaitingAdmission(SlotIndex slot) const {
    return pending_.contains(slot);
  }
  // Acts on the gate's verdict: the join goes ahead, or the client is told
  // why and closed (ClientInfo::closed_in_handler, as HandleConnect does).
  // False when the verdict is for a connection that is gone.
  bool TakeVerdict(SlotIndex slot, std::uint64_t ticket, JoinVerdict verdict,
                   Clock::time_point now);

  // A "CON" piece arrived on the slot. A refused name closes the
  // connection, named in the transcript once a minute per address; the
  // caller then runs its leave (ClientInfo::closed_in_handler), once it no
  // longer reads from the record.
  void HandleConnect(SlotIndex slot, std::string_view piece,
                     Clock::time_point now);
  // Forgets refusals named over a minute ago.
  void ForgetOldRefusals(Clock::time_point now);

  // A "MSG" piece arrived on the slot. It is relayed under the name that
  // connection joined with, whatever name the client wrote into it.
  void HandleMessage(SlotIndex slot, std::string_view piece);

  // How many bytes acting on the piece from the slot would send to every
  // client, 0 when it would send none.
  std::size_t RelayedSize(SlotIndex slot, std::string_view piece) const;

  // The host's own chat line, already free of framing bytes.
  void SendHostMessage(std::string_view text);

  // The "LST" message: the host's nickname, then every joined client's in
  // slot order, one per line.
  std::string BuildUserList() const;
  // Sends that message, kept from the last send where the list only grew at
  // its end since.
  void SendUserList(SlotIndex slot);

  // The name the client on the slot joined under, empty before it joined.
  // Valid until the next join or leave.
  std::string_view NicknameOf(SlotIndex slot) const;

  // Leave handler: the connection on the slot is over.
  void HandleClose(SlotIndex slot);

  // Ends the connections on the slots as the host's decision: all of them
  // close before any leave goes out, so none is told of another's. The
  // extension's clients are told why first.
  void CloseAsLeaves(const std::vector<SlotIndex>& slots,
                     protocol::ByeCode reason);

  // Ends one connection for a reason, as a leave.
  void CloseFor(SlotIndex slot, protocol::ByeCode reason,
                std::string_view text);

  // Tells every extension client that the host is closing and lets its
  // output drain; the caller then closes the room. Whether there was one.
  bool SayGoodbyeToAll();

  // What an extension client is told before a close for the reason.
  static std::string ByeText(protocol::ByeCode reason);

  // Rejects a pending connection for the reason, saying why first when its
  // first bytes ask for the extension; a plain client is closed unspoken.
  void RefuseConnection(RequestId request, protocol::ByeCode reason);

  // What the OXL lists, built in one place.
  std::vector<std::string_view> Features() const;

  // The OXL says that the port serves TLS too; before Start.
  void AnnounceTls() { serves_tls_ = true; }

 private:
  // What a join kept while the gate judges it (the piece is gone by then).
  struct PendingJoin {
    std::uint64_t ticket = 0;
    std::string nickname;
    protocol::JoinRequest::Resume resume = protocol::JoinRequest::Resume::kNone;
    protocol::ResumePoint resume_point;
    // The invite it showed, whose use the join takes.
    std::optional<std::string> invite;
  };
  // The part of a join after the checks of access: the name's, then the
  // events. greeting: what goes before the history (the OXL, unless it went
  // already); history: whether to send one, as request asks.
  void Join(SlotIndex slot, std::string_view nickname, std::string greeting,
            const PendingJoin* history, Clock::time_point now);
  // The first CON of a password room's connection goes to the gate.
  void AskGate(SlotIndex slot, const protocol::JoinRequest& request,
               Clock::time_point now);
  void NoteAccessRefusal(SlotIndex slot, std::string_view reason,
                         Clock::time_point now);

  // Numbers, keeps and sends one event.
  void Broadcast(std::string event);
  // The bytes of OXL, then of the history the request asks for up to NOW.
  std::string Offer() const;
  std::string History(protocol::JoinRequest::Resume resume,
                      protocol::ResumePoint point) const;
  // Sends BYE when the client speaks the extension, then ends the
  // connection without its leave.
  void SayWhyAndClose(SlotIndex slot, protocol::ByeCode reason,
                      std::string_view text);
  void NoteRefusal(SlotIndex slot, std::string_view name,
                   protocol::ByeCode reason, Clock::time_point now);

  ModChat& chat_;
  const ModServer& server_;
  RoomView& view_;
  // The highest slot in the user list, 0 when only the host is in it.
  SlotIndex LastListedSlot() const;
  bool InUserList(const ClientInfo& client) const;

  PresentNames names_;
  NameClaims claims_;
  UserListMessage user_list_;
  std::unique_ptr<history::HistoryStore> history_;
  UnixClock unix_clock_;
  // Connected clients that speak the extension: numbered bytes are built
  // only while there is one.
  int extension_clients_ = 0;
  // When a refused name was last named for each address.
  std::unordered_map<std::string, Clock::time_point> refusal_named_at_;
  // The same for refused passwords and invites.
  std::unordered_map<std::string, Clock::time_point> access_refusal_named_at_;
  JoinGate* gate_ = nullptr;
  bool serves_tls_ = false;
  VerdictSink verdict_sink_;
  // At most one per connection: a slot that waits reads nothing more.
  std::unordered_map<SlotIndex, PendingJoin> pending_;
  std::uint64_t last_ticket_ = 0;
};

}  // namespace oxli::host

#endif  // OXLI_HOST_ROOM_MOD_PROTOCOL_H_
