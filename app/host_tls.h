#ifndef OXLI_APP_HOST_TLS_H_
#define OXLI_APP_HOST_TLS_H_

#include <memory>
#include <string>

#include "app/command_line.h"
#include "host/tls/reloadable_tls.h"

namespace oxli::app {

struct HostTls {
  // Null when TLS is off or cannot be had.
  std::shared_ptr<host::tls::ReloadableTls> tls;
  // The start error when it cannot: a pair that does not load, no state
  // directory to keep one in.
  std::string error;
};

// The pair the options name, or with --tls alone the self-signed one kept
// in the state directory (made there on the first start), loaded once.
HostTls OpenHostTls(const TlsOptions& options);

// "TLS: certificate for …" of the pair new connections get now.
std::string CertificateText(const host::tls::ReloadableTls& tls);

}  // namespace oxli::app

#endif  // OXLI_APP_HOST_TLS_H_
