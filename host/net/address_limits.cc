/*
 * Counts connections per address and turns away those over the room's limits. Admit finds the
 * address's entry, checks its rate and then its open connections, and returns a ticket that holds
 * one connection until it is destroyed. HTTP use is counted through that same ticket, and entries
 * no ticket holds are swept out as the table grows.
 */
#include "host/net/address_limits.h"

#include <string_view>

#include "host/net/socket_options.h"

namespace oxli::host {
namespace {

constexpr std::chrono::minutes kRateWindow{1};

}  // namespace

std::size_t AddressLimits::KeyHash::operator()(const Key& key) const {
  return std::hash<std::string_view>()(
      std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
}

AddressLimits::Key AddressLimits::KeyOf(
    const boost::asio::ip::address& address) {
  const boost::asio::ip::address_v6 v6 = AsV6(address);
  Key key = v6.to_bytes();
  // Clearing bytes 8 to 15 gives all peers of one /64 the same key; an IPv4-mapped address keeps
  // its 16 bytes.
  if (!v6.is_v4_mapped()) {
    for (std::size_t i = 8; i < key.size(); ++i) key[i] = 0;
  }
  return key;
}

std::string AddressLimits::KeyText(const boost::asio::ip::address& address) {
  const boost::asio::ip::address_v6 v6 = AsV6(address);
  if (v6.is_v4_mapped()) return AddressText(address);
  return boost::asio::ip::address_v6(KeyOf(address)).to_string() + "/64";
}

AddressLimits::Ticket AddressLimits::Admit(
    const boost::asio::ip::address& address, Clock::time_point now,
    ConnectionRefusal& refusal) {
  // Entries no connection holds go in sweeps as the table doubles, so a
  // storm from many addresses costs constant time per connection.
  if (counts_.size() >= 2 * size_after_forget_ + 64) ForgetIdle(now);
  // Looked up after the sweep, which could erase it. A new address gets a zeroed entry, which the
  // test below takes as a window not yet begun.
  Count& count = counts_[KeyOf(address)];
  if (count.connects_this_minute == 0 ||
      now - count.minute_began >= kRateWindow) {
    count.minute_began = now;
    count.connects_this_minute = 0;
  }
  // Refused attempts count too: with a limit of 3, the fourth in a window is refused, and so is
  // each later one until the minute since the first is over.
  ++count.connects_this_minute;
  if (limits_.max_connects_per_minute > 0 &&
      count.connects_this_minute > limits_.max_connects_per_minute) {
    refusal = ConnectionRefusal::kConnectingTooOften;
    return {};
  }
  if (limits_.max_per_address > 0 &&
      count.connections >= limits_.max_per_address) {
    refusal = ConnectionRefusal::kTooManyFromAddress;
    return {};
  }
  return Ticket(&count);
}

bool AddressLimits::AdmitHttp(const Ticket& ticket) const {
  Count& count = *ticket.count();
  if (limits_.max_http_per_address > 0 &&
      count.http >= limits_.max_http_per_address) {
    return false;
  }
  ++count.http;
  return true;
}

void AddressLimits::ReleaseHttp(const Ticket& ticket) {
  --ticket.count()->http;
}

// Sparing entries whose minute still runs keeps the rate limit in force across a sweep. If 100
// entries remain, the next sweep comes at 2 * 100 + 64 = 264.
void AddressLimits::ForgetIdle(Clock::time_point now) {
  std::erase_if(counts_, [now](const auto& entry) {
    return entry.second.connections == 0 &&
           now - entry.second.minute_began >= kRateWindow;
  });
  size_after_forget_ = counts_.size();
}

}  // namespace oxli::host
