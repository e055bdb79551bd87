#include "client/join_error.h"

#include <string>

namespace oxli::client {
namespace {

class Category final : public std::error_category {
 public:
  const char* name() const noexcept override { return "oxli.join"; }
  std::string message(int value) const override {
    switch (static_cast<JoinError>(value)) {
      case JoinError::kCertificateUntrusted:
        return "its certificate is not trusted";
      case JoinError::kCertificateChanged:
        return "its certificate is not the one trusted before";
      case JoinError::kSecretInClear:
        return "a password or invite is never sent unencrypted to another "
               "machine; join with tls://";
    }
    return "unknown join error";
  }
};

}  // namespace

const std::error_category& JoinErrorCategory() {
  static const Category category;
  return category;
}

std::error_code make_error_code(JoinError error) {
  return {static_cast<int>(error), JoinErrorCategory()};
}

}  // namespace oxli::client
