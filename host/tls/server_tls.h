#ifndef OXLI_HOST_TLS_SERVER_TLS_H_
#define OXLI_HOST_TLS_SERVER_TLS_H_

#include <boost/asio/ssl/context.hpp>
#include <filesystem>
#include <memory>
#include <string>

#include "host/tls/certificate_summary.h"

namespace oxli::host::tls {

// A certificate (chain) and its key in a context with the room's policy.
// Shared by the connections that began with it, so a reload never pulls it
// from under an open session.
class ServerTls {
 public:
  ServerTls(boost::asio::ssl::context context, CertificateSummary summary)
      : context_(std::move(context)), summary_(std::move(summary)) {}

  // Asio's streams take the context by non-const reference; nothing here
  // changes it after loading.
  boost::asio::ssl::context& context() { return context_; }
  const CertificateSummary& summary() const { return summary_; }

 private:
  boost::asio::ssl::context context_;
  const CertificateSummary summary_;
};

// A loaded pair, or (tls null) why it did not load, naming the file.
struct LoadedTls {
  std::shared_ptr<ServerTls> tls;
  std::string error;
};

struct PairPaths {
  std::filesystem::path certificate;
  std::filesystem::path key;
};

// From PEM files: the certificate file holds the server's certificate
// first, then any chain; the key file the private key, unprotected.
LoadedTls LoadServerTls(const PairPaths& paths);

// The same from PEM text; the labels name the texts in errors.
LoadedTls LoadServerTlsFromPem(const std::string& chain_pem,
                               const std::string& key_pem,
                               const std::string& chain_label,
                               const std::string& key_label);

}  // namespace oxli::host::tls

#endif  // OXLI_HOST_TLS_SERVER_TLS_H_
