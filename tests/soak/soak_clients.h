#ifndef OXLI_TESTS_SOAK_SOAK_CLIENTS_H_
#define OXLI_TESTS_SOAK_SOAK_CLIENTS_H_

#include <boost/asio.hpp>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "tests/soak/relay_log.h"

namespace oxli::soak {

// What the clients did and what they found wrong.
struct Tally {
  std::uint64_t incarnations = 0;
  std::uint64_t lines_sent = 0;
  std::uint64_t deliveries = 0;
  std::uint64_t plain_closes = 0;
  std::uint64_t resets = 0;
  std::uint64_t half_closes = 0;
  std::uint64_t closes_mid_message = 0;
  std::uint64_t kicks = 0;
  // Every message a client may legitimately cause the host to relay: its
  // lines, and the join and the leave of every nickname used.
  std::unordered_set<Fingerprint> legitimate;
  // For each connection that behaved to its end (still joined, or ended by
  // closing only its sending half): its lines in the order it sent them.
  // All of them must have been relayed.
  std::vector<std::vector<Fingerprint>> must_arrive;
  std::vector<std::string> failures;
};

// A few hundred clients of the room on one thread of their own, each
// joining, chatting, leaving in one of several ways and coming back under a
// new nickname, at random from a seed. Every message a client reads is
// checked against the relay log as it arrives: after the first, each must be
// the next one the host relayed.
class SoakClients {
 public:
  SoakClients(std::uint16_t port, const RelayLog& log, int count,
              std::uint64_t seed);
  ~SoakClients();

  void Start();
  // From now on no client sends, leaves or comes back; those connected stay.
  void StopChurn();
  // Empty once every client is joined and has read all the host relayed, or
  // is gone; else what one of them still waits for.
  std::string Unsettled();
  // The nicknames of the clients connected now.
  std::vector<std::string> Present();
  // Picks a joined client that comes and goes (never one that stays to the
  // end) to be kicked by the host and marks it so; empty when there is none.
  // From now on it leaves only by the host's hand.
  std::string PickToKick(std::uint64_t choice);
  void CloseAll();
  Tally TakeTally();

 private:
  class Session;
  struct Shared;

  template <typename F>
  auto OnClientThread(F work) {
    std::packaged_task<decltype(work())()> task(std::move(work));
    auto result = task.get_future();
    // Asio takes a packaged_task itself for a completion token; a lambda
    // keeps it a plain handler. The caller waits, so the reference holds.
    boost::asio::post(io_, [&task] { task(); });
    return result.get();
  }

  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type>
      work_;
  std::unique_ptr<Shared> shared_;
  std::vector<std::shared_ptr<Session>> sessions_;
  std::thread thread_;
};

}  // namespace oxli::soak

#endif  // OXLI_TESTS_SOAK_SOAK_CLIENTS_H_
