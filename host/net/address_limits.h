#ifndef OXLI_HOST_NET_ADDRESS_LIMITS_H_
#define OXLI_HOST_NET_ADDRESS_LIMITS_H_

#include <array>
#include <boost/asio/ip/address.hpp>
#include <chrono>
#include <cstddef>
#include <string>
#include <unordered_map>

#include "host/room/room_limits.h"
#include "host/room/socket_component.h"

namespace oxli::host {

// What one address holds of the port: every connection it has open,
// undecided, HTTP and room clients alike, its HTTP connections among them,
// and how many it opened in the current minute. An IPv6 peer is counted by
// its /64, as one machine holds a whole /64. Network thread only.
class AddressLimits {
 public:
  using Clock = std::chrono::steady_clock;

  struct Count {
    int connections = 0;
    int http = 0;
    int connects_this_minute = 0;
    Clock::time_point minute_began;
  };

  // One connection counted against its address until it goes.
  class Ticket {
   public:
    Ticket() = default;
    explicit Ticket(Count* count) : count_(count) { ++count_->connections; }
    Ticket(Ticket&& other) noexcept : count_(other.count_) {
      other.count_ = nullptr;
    }
    Ticket& operator=(Ticket&& other) noexcept {
      if (this != &other) {
        Release();
        count_ = other.count_;
        other.count_ = nullptr;
      }
      return *this;
    }
    ~Ticket() { Release(); }

    Count* count() const { return count_; }

   private:
    void Release() {
      if (count_ != nullptr) --count_->connections;
      count_ = nullptr;
    }
    Count* count_ = nullptr;
  };

  explicit AddressLimits(const RoomLimits& limits) : limits_(limits) {}

  // The key an address is counted under, as text: an IPv4 address itself,
  // an IPv6 one as its /64.
  static std::string KeyText(const boost::asio::ip::address& address);

  // Counts a new connection from the address, or says why it is refused.
  Ticket Admit(const boost::asio::ip::address& address, Clock::time_point now,
               ConnectionRefusal& refusal);

  // Whether a connection of the ticket's address may become HTTP; counts it
  // if so. ReleaseHttp when it ends.
  bool AdmitHttp(const Ticket& ticket) const;
  static void ReleaseHttp(const Ticket& ticket);

  std::size_t addresses() const { return counts_.size(); }

 private:
  using Key = std::array<unsigned char, 16>;
  struct KeyHash {
    std::size_t operator()(const Key& key) const;
  };

  static Key KeyOf(const boost::asio::ip::address& address);
  void ForgetIdle(Clock::time_point now);

  const RoomLimits limits_;
  // Node-based, so a ticket's pointer stays valid while its entry is kept;
  // an entry goes only once no connection holds it.
  std::unordered_map<Key, Count, KeyHash> counts_;
  std::size_t size_after_forget_ = 0;
};

}  // namespace oxli::host

#endif  // OXLI_HOST_NET_ADDRESS_LIMITS_H_
