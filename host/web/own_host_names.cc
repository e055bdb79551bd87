/*
 * Decides whether a Host value names this machine. The value loses its port, brackets, letter case
 * and final dot, is compared with the known names and, where it parses as an IP address, with the
 * machine's addresses. Given names are normalized the same way when stored, so plain equality is
 * enough later.
 */
#include "host/web/own_host_names.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "base/platform.h"

namespace oxli::host {
namespace {

using boost::asio::ip::address;

std::string Lowered(std::string_view text) {
  std::string lowered(text);
  // The lambda takes unsigned char because std::tolower is undefined for the negative values a
  // plain char may hold.
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return lowered;
}

std::string Normalized(std::string_view name) {
  if (name.ends_with('.')) name.remove_suffix(1);
  return Lowered(name);
}

// The host part of host[:port] or [v6][:port], brackets taken off.
std::string_view WithoutPort(std::string_view host) {
  // "[::1]:8080" gives "::1"; without a closing bracket the result is empty, which Names refuses.
  if (host.starts_with('[')) {
    const std::size_t close = host.find(']');
    return close == std::string_view::npos ? std::string_view()
                                           : host.substr(1, close - 1);
  }
  const std::size_t colon = host.rfind(':');
  // A second colon would make it an IPv6 address without brackets, which a
  // Host may not carry.
  if (colon != std::string_view::npos && host.find(':') != colon) {
    return {};
  }
  return host.substr(0, colon);
}

// An IPv4 peer of a dual-stack socket arrives on an IPv4-mapped address.
address Unmapped(const address& ip) {
  if (ip.is_v6() && ip.to_v6().is_v4_mapped()) {
    return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped,
                                            ip.to_v6());
  }
  return ip;
}

// Expects ip already unmapped, since only the machine's own side is unmapped here; an entry that
// does not parse is skipped.
bool IsMachineAddress(const address& ip) {
  for (const std::string& text : base::platform::MachineAddresses()) {
    boost::system::error_code error;
    const address own = boost::asio::ip::make_address(text, error);
    if (!error && Unmapped(own) == ip) return true;
  }
  return false;
}

}  // namespace

OwnHostNames::OwnHostNames(std::vector<std::string> given) {
  for (const std::string& name : given) given_.push_back(Normalized(name));
}

bool OwnHostNames::Names(std::string_view host,
                         const address& arrived_on) const {
  const std::string name = Normalized(WithoutPort(host));
  if (name.empty()) return false;
  if (name == "localhost" ||
      std::find(given_.begin(), given_.end(), name) != given_.end() ||
      name == Normalized(base::platform::MachineName())) {
    return true;
  }
  boost::system::error_code error;
  const address ip = boost::asio::ip::make_address(name, error);
  // Only address literals parse, no name is looked up, so an unknown name ends here.
  if (error) return false;
  return Unmapped(ip) == Unmapped(arrived_on) || IsMachineAddress(Unmapped(ip));
}

}  // namespace oxli::host
