#include "host/password_gate.h"

#include <boost/asio/post.hpp>
#include <utility>

#include "base/thread_check.h"

namespace oxli::host {

PasswordGate::PasswordGate(boost::asio::io_context& io,
                           access::RoomPassword password,
                           std::shared_ptr<access::Invites> invites)
    : io_(io),
      password_(std::move(password)),
      invites_(std::move(invites)),
      throttle_(&Clock::now),
      refusals_(io, [this](const DeadlineQueue::Entry& due) {
        const auto found = waiting_.find(due.serial);
        if (found == waiting_.end()) return;
        auto [verdict, answer] = std::move(found->second);
        waiting_.erase(found);
        answer(verdict);
      }) {}

PasswordGate::~PasswordGate() {
  checker_.stop();
  checker_.join();
}

void PasswordGate::Judge(JoinAttempt attempt, Answer answer) {
  OXLI_EXPECT_THREAD(io_.get_executor());
  const Clock::time_point tried = Clock::now();
  if (throttle_.Waiting(attempt.address)) {
    Refuse(JoinVerdict::kAddressWaits, std::move(answer), tried);
    return;
  }
  if (attempt.invite && invites_->Admits(*attempt.invite, Holder(attempt))) {
    throttle_.Succeeded(attempt.address);
    Deliver(JoinVerdict::kInvited, std::move(answer));
    return;
  }
  if (!attempt.password) {
    // A join that shows nothing is no guess: Oxli's clients join so before
    // they know the room has a password, and many may share an address.
    if (attempt.invite) throttle_.Failed(attempt.address);
    Refuse(
        attempt.invite ? JoinVerdict::kInvalidInvite : JoinVerdict::kNoPassword,
        std::move(answer), tried);
    return;
  }
  if (checks_ >= kMaxChecks) {
    Refuse(JoinVerdict::kBusy, std::move(answer), tried);
    return;
  }
  ++checks_;
  boost::asio::post(checker_, [this, attempt = std::move(attempt),
                               answer = std::move(answer), tried]() mutable {
    OXLI_EXPECT_THREAD(checker_.get_executor());
    const bool matches = password_.Matches(*attempt.password);
    boost::asio::post(
        io_, [this, attempt = std::move(attempt), answer = std::move(answer),
              tried, matches]() mutable {
          Checked(std::move(attempt), std::move(answer), tried, matches);
        });
  });
}

bool PasswordGate::TakeInvite(const JoinAttempt& attempt) {
  OXLI_EXPECT_THREAD(io_.get_executor());
  return attempt.invite && invites_->Consume(*attempt.invite, Holder(attempt));
}

std::string PasswordGate::Holder(const JoinAttempt& attempt) {
  return attempt.address + " " + attempt.nickname;
}

void PasswordGate::Checked(JoinAttempt attempt, Answer answer,
                           Clock::time_point tried, bool matches) {
  OXLI_EXPECT_THREAD(io_.get_executor());
  --checks_;
  if (matches) {
    throttle_.Succeeded(attempt.address);
    Deliver(JoinVerdict::kAdmitted, std::move(answer));
    return;
  }
  throttle_.Failed(attempt.address);
  Refuse(attempt.invite ? JoinVerdict::kInvalidInvite
                        : JoinVerdict::kWrongPassword,
         std::move(answer), tried);
}

void PasswordGate::Refuse(JoinVerdict verdict, Answer answer,
                          Clock::time_point tried) {
  const std::uint32_t number = ++last_refusal_;
  waiting_.emplace(number, std::pair(verdict, std::move(answer)));
  refusals_.Push(tried + kRefusalPause, 0, number);
}

void PasswordGate::Deliver(JoinVerdict verdict, Answer answer) {
  // Never inside the room's own call.
  boost::asio::post(io_,
                    [verdict, answer = std::move(answer)] { answer(verdict); });
}

}  // namespace oxli::host
