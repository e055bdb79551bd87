#ifndef OXLI_TESTS_SUPPORT_TLS_SCRIPTED_HOST_H_
#define OXLI_TESTS_SUPPORT_TLS_SCRIPTED_HOST_H_

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/destination.h"
#include "host/tls/self_signed.h"
#include "host/tls/server_tls.h"

namespace oxli::testing {

// A certificate for the tests' rooms, made once per pair of names.
struct TestCertificate {
  host::tls::PemPair pem;
  // "AB:CD:…", as the host's start line gives it.
  std::string sha256;
};
TestCertificate MakeTestCertificate(const std::vector<std::string>& names,
                                    const std::vector<std::string>& addresses);
// Made once each: one for this machine's loopback names, and another for
// the same names, as a room's renewed certificate.
const TestCertificate& LoopbackCertificate();
const TestCertificate& RenewedLoopbackCertificate();

// A host over TLS played by the test, on loopback: each connection is
// accepted and its TLS handshake done with the certificate of the moment,
// then the test reads and sends exact bytes. Its own io_context, run on the
// calling thread; every wait has a deadline.
class TlsScriptedHost {
 public:
  using Duration = std::chrono::milliseconds;
  static constexpr Duration kPatience{10000};

  explicit TlsScriptedHost(const TestCertificate& certificate);

  // For the connections accepted from now on.
  void UseCertificate(const TestCertificate& certificate);

  client::Destination destination() const;
  std::string where() const { return destination().Display(); }

  class Side {
   public:
    Side(boost::asio::io_context& io,
         std::shared_ptr<host::tls::ServerTls> tls);

    void Send(std::string_view bytes);
    // The bytes up to and including pattern; all there is when the
    // deadline passes or the peer closes first.
    std::string ReadUntil(std::string_view pattern,
                          Duration patience = kPatience);
    // What arrives until the peer ends the connection; nullopt when it is
    // still open at the deadline.
    std::optional<std::string> ReadToEnd(Duration patience = kPatience);
    // The name the client asked for (SNI); empty when none.
    std::string server_name();
    void Close();

   private:
    friend class TlsScriptedHost;
    bool ReadSome(std::chrono::steady_clock::time_point deadline);
    // Runs the io until done or the deadline; false at the deadline.
    bool RunUntil(const bool& done, std::chrono::steady_clock::time_point end);

    boost::asio::io_context& io_;
    std::shared_ptr<host::tls::ServerTls> tls_;
    boost::asio::ssl::stream<boost::asio::ip::tcp::socket> stream_;
    std::string received_;
    bool ended_ = false;
  };

  // The next connection once its handshake is done; nullptr when none
  // comes, or its handshake fails, by the deadline.
  std::unique_ptr<Side> Accept(Duration patience = kPatience);

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::shared_ptr<host::tls::ServerTls> tls_;
};

}  // namespace oxli::testing

#endif  // OXLI_TESTS_SUPPORT_TLS_SCRIPTED_HOST_H_
