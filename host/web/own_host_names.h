#ifndef OXLI_HOST_WEB_OWN_HOST_NAMES_H_
#define OXLI_HOST_WEB_OWN_HOST_NAMES_H_

#include <boost/asio/ip/address.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace oxli::host {

// The names by which a browser may reach this host: a WebSocket upgrade
// whose Host names anything else comes from a page of another site that had
// its name point here (DNS rebinding), and is refused.
class OwnHostNames {
 public:
  // given: names the operator added (--web-name), beside the ones the
  // machine has.
  explicit OwnHostNames(std::vector<std::string> given = {});

  // Whether a Host header's value ("name", "name:port", "[v6]:port") names
  // this host: localhost, a given name, the machine's name, the address the
  // connection came in on or any other address of the machine. Letter case
  // and a final dot do not matter; the port is not looked at.
  bool Names(std::string_view host,
             const boost::asio::ip::address& arrived_on) const;

 private:
  // Lower case, without a final dot.
  std::vector<std::string> given_;
};

}  // namespace oxli::host

#endif  // OXLI_HOST_WEB_OWN_HOST_NAMES_H_
