#ifndef OXLI_HOST_ROOM_JOIN_GATE_H_
#define OXLI_HOST_ROOM_JOIN_GATE_H_

#include <functional>
#include <optional>
#include <string>

namespace oxli::host {

// What a connection showed to join a password room, from its CON.
struct JoinAttempt {
  std::string address;
  std::string nickname;
  std::optional<std::string> password;
  std::optional<std::string> invite;
};

enum class JoinVerdict {
  kAdmitted,
  // An invite admits; its use is taken (TakeInvite) only by a join that
  // goes through, so that a name refused leaves it for the next try.
  kInvited,
  kNoPassword,
  kWrongPassword,
  // Unknown, used up, expired or revoked.
  kInvalidInvite,
  // The address failed too often and waits.
  kAddressWaits,
  // Too many checks wait already.
  kBusy,
};

// Who may join a password room. The password's check costs tens of
// milliseconds, so the gate judges off the network thread, and the room goes
// on meanwhile; the connection waits unjoined. Network thread only.
class JoinGate {
 public:
  using Answer = std::function<void(JoinVerdict)>;

  virtual ~JoinGate() = default;

  // The answer runs later on the network thread, never inside this call; a
  // refusal no sooner than a pause after it, so that guessing is slow.
  virtual void Judge(JoinAttempt attempt, Answer answer) = 0;

  // Takes the use of the invite that attempt was admitted by; false when
  // it is gone meanwhile (another took its last use, it ended).
  virtual bool TakeInvite(const JoinAttempt& attempt) = 0;
};

}  // namespace oxli::host

#endif  // OXLI_HOST_ROOM_JOIN_GATE_H_
