#ifndef OXLI_CLIENT_JOIN_ERROR_H_
#define OXLI_CLIENT_JOIN_ERROR_H_

#include <system_error>

namespace oxli::client {

// Why the client itself would not go on with a join.
enum class JoinError {
  // The certificate does not verify and nothing pins it.
  kCertificateUntrusted = 1,
  // The certificate does not verify and is not the one pinned.
  kCertificateChanged,
  // A password or invite would travel unencrypted to a remote host.
  kSecretInClear,
};

const std::error_category& JoinErrorCategory();
std::error_code make_error_code(JoinError error);

}  // namespace oxli::client

template <>
struct std::is_error_code_enum<oxli::client::JoinError> : std::true_type {};

#endif  // OXLI_CLIENT_JOIN_ERROR_H_
