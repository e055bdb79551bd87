#ifndef OXLI_HOST_TLS_SERVER_POLICY_H_
#define OXLI_HOST_TLS_SERVER_POLICY_H_

#include <boost/asio/ssl/context.hpp>

namespace oxli::host::tls {

// A server context with the room's policy and no certificate yet: TLS 1.2
// and 1.3 only, no renegotiation, no compression, forward-secret AEAD
// ciphers only, and no passphrase prompt (a protected key fails to load
// instead of waiting on the terminal).
boost::asio::ssl::context MakePolicyContext();

}  // namespace oxli::host::tls

#endif  // OXLI_HOST_TLS_SERVER_POLICY_H_
