#ifndef OXLI_HOST_PASSWORD_GATE_H_
#define OXLI_HOST_PASSWORD_GATE_H_

#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "host/access/failure_throttle.h"
#include "host/access/invites.h"
#include "host/access/room_password.h"
#include "host/net/deadline_queue.h"
#include "host/room/join_gate.h"

namespace oxli::host {

// A password room's gate: an invite admits by itself (its use taken as the
// join goes through), else the
// password is checked on a worker thread of its own, so the room never waits
// for scrypt. A refusal is answered a pause after the attempt, and an
// address that failed too often waits (FailureThrottle) without a check.
// At most kMaxChecks checks wait or run at once; past them a join is refused
// as busy, so a storm of attempts cannot pile up work. Network thread only,
// but for the worker.
class PasswordGate final : public JoinGate {
 public:
  static constexpr int kMaxChecks = 16;
  static constexpr std::chrono::seconds kRefusalPause{1};

  PasswordGate(boost::asio::io_context& io, access::RoomPassword password,
               std::shared_ptr<access::Invites> invites);
  // Waits for the check that runs, drops those that wait.
  ~PasswordGate() override;

  PasswordGate(const PasswordGate&) = delete;
  PasswordGate& operator=(const PasswordGate&) = delete;

  void Judge(JoinAttempt attempt, Answer answer) override;
  bool TakeInvite(const JoinAttempt& attempt) override;

 private:
  using Clock = std::chrono::steady_clock;

  // The password's verdict, back on the network thread.
  void Checked(JoinAttempt attempt, Answer answer, Clock::time_point tried,
               bool matches);
  // Answers the refusal once the pause after the attempt is over.
  void Refuse(JoinVerdict verdict, Answer answer, Clock::time_point tried);
  void Deliver(JoinVerdict verdict, Answer answer);
  // Whom an invite's use admits.
  static std::string Holder(const JoinAttempt& attempt);

  boost::asio::io_context& io_;
  const access::RoomPassword password_;
  const std::shared_ptr<access::Invites> invites_;
  access::FailureThrottle throttle_;
  int checks_ = 0;
  // Refusals waiting for their pause, by number.
  DeadlineQueue refusals_;
  std::unordered_map<std::uint32_t, std::pair<JoinVerdict, Answer>> waiting_;
  std::uint32_t last_refusal_ = 0;
  // Last, so that it stops before what its work refers to goes.
  boost::asio::thread_pool checker_{1};
};

}  // namespace oxli::host

#endif  // OXLI_HOST_PASSWORD_GATE_H_
