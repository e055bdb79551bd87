#ifndef OXLI_TESTS_SUPPORT_SCRIPTED_HOST_H_
#define OXLI_TESTS_SUPPORT_SCRIPTED_HOST_H_

#include <boost/asio.hpp>
#include <memory>
#include <string>

#include "client/destination.h"
#include "tests/support/loopback_client.h"

namespace oxli::testing {

// A host played by the test: listens on loopback, and each connection a
// client makes is accepted by the test, which then sends exact bytes for the
// host.
class ScriptedHost {
 public:
  ScriptedHost();

  client::Destination destination() const;
  // HOST:PORT, as the client names it.
  std::string where() const { return destination().Display(); }

  // The next connection, once its "CON" has come as an Oxli client sends it:
  // the nickname, the extension, and resume=EPOCH.SEQ when resume is not
  // empty. nullptr (and a failure) when it does not.
  std::unique_ptr<LoopbackClient> AcceptJoin(const std::string& nickname,
                                             const std::string& resume = "");

  // The next connection, whatever it sends; nullptr when none comes within
  // patience.
  std::unique_ptr<LoopbackClient> Accept(LoopbackClient::Duration patience);

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
};

// The bytes an Oxli client joins with, in the tests' wire notation.
std::string JoinRequestNotation(const std::string& nickname,
                                const std::string& resume = "");

}  // namespace oxli::testing

#endif  // OXLI_TESTS_SUPPORT_SCRIPTED_HOST_H_
