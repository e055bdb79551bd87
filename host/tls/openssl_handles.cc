/*
 * Carries text in and out of OpenSSL's memory BIOs and turns its per-thread error queue into a
 * message.
 */
#include "host/tls/openssl_handles.h"

#include <openssl/err.h>

#include <array>
#include <new>

namespace oxli::host::tls {

BioHandle ReadingBio(const std::string& text) {
  BioHandle bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
  if (!bio) throw std::bad_alloc();
  return bio;
}

std::string BioText(BIO* bio) {
  char* data = nullptr;
  // The pointer leads into the BIO's own buffer, so the text is copied out to outlive it.
  const long size = BIO_get_mem_data(bio, &data);
  return size > 0 ? std::string(data, static_cast<std::size_t>(size))
                  : std::string();
}

std::string TakeOpensslError() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "unknown error";
  const char* reason = ERR_reason_error_string(code);
  if (reason != nullptr) return reason;
  std::array<char, 256> text{};
  ERR_error_string_n(code, text.data(), text.size());
  return text.data();
}

}  // namespace oxli::host::tls
