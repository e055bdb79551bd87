/*
 * Stands in for a host by listening on loopback and checking a new connection's first bytes
 * against the join that JoinRequestNotation spells out.
 */
#include "tests/support/scripted_host.h"

#include <gtest/gtest.h>

#include "tests/support/loopback_expectations.h"
#include "tests/support/wire_notation.h"

namespace oxli::testing {

using boost::asio::ip::tcp;

// Port 0 lets the system pick a free port; destination() reads the real one back from the
// acceptor.
ScriptedHost::ScriptedHost()
    : acceptor_(io_,
                tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0)) {}

client::Destination ScriptedHost::destination() const {
  return {"127.0.0.1", acceptor_.local_endpoint().port()};
}

std::unique_ptr<LoopbackClient> ScriptedHost::AcceptJoin(
    const std::string& nickname, const std::string& resume) {
  std::unique_ptr<LoopbackClient> connection =
      LoopbackClient::Accept(acceptor_);
  if (connection == nullptr) {
    ADD_FAILURE() << "the client did not connect";
    return nullptr;
  }
  if (!Receives(*connection, Wire(JoinRequestNotation(nickname, resume)))) {
    ADD_FAILURE() << "no join as " << nickname << " resuming '" << resume
                  << "'";
    return nullptr;
  }
  return connection;
}

std::unique_ptr<LoopbackClient> ScriptedHost::Accept(
    LoopbackClient::Duration patience) {
  return LoopbackClient::Accept(acceptor_, patience);
}

std::string JoinRequestNotation(const std::string& nickname,
                                const std::string& resume) {
  // For bob and a resume of 7.42 this gives CON|bob|oxli/1|resume=7.42#; without a resume the last
  // field is left out, separator included. Wire turns it into bytes.
  return "CON|" + nickname + "|oxli/1" +
         (resume.empty() ? "" : "|resume=" + resume) + "#";
}

}  // namespace oxli::testing
