#include "ui/trust_texts.h"

namespace oxli::ui {

std::string UntrustedCertificateText(std::string_view where,
                                     std::string_view fingerprint) {
  return "The certificate of " + std::string(where) +
         " is not signed by an authority this machine trusts (it may be "
         "self-signed). Its SHA-256 fingerprint is " +
         std::string(fingerprint) + ".";
}

std::string ChangedCertificateText(std::string_view where,
                                   std::string_view pinned,
                                   std::string_view seen,
                                   std::string_view advice) {
  return "WARNING: the certificate of " + std::string(where) +
         " has changed! Someone may be listening in on the connection, or "
         "the host may have a new certificate. The certificate you trusted "
         "has the SHA-256 fingerprint " +
         std::string(pinned) + "; the one shown now has " + std::string(seen) +
         ". Oxli will not join this room until the pin is removed. " +
         std::string(advice);
}

}  // namespace oxli::ui
