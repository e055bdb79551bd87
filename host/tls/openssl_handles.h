#ifndef OXLI_HOST_TLS_OPENSSL_HANDLES_H_
#define OXLI_HOST_TLS_OPENSSL_HANDLES_H_

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <string>

// OpenSSL's objects owned the C++ way, so an early return frees them.
namespace oxli::host::tls {

template <typename T, void (*Free)(T*)>
struct OpensslFree {
  void operator()(T* object) const { Free(object); }
};

using SslHandle = std::unique_ptr<SSL, OpensslFree<SSL, SSL_free>>;
using BioHandle = std::unique_ptr<BIO, OpensslFree<BIO, BIO_free_all>>;
using KeyHandle =
    std::unique_ptr<EVP_PKEY, OpensslFree<EVP_PKEY, EVP_PKEY_free>>;
using X509Handle = std::unique_ptr<X509, OpensslFree<X509, X509_free>>;
using GeneralNamesHandle =
    std::unique_ptr<GENERAL_NAMES,
                    OpensslFree<GENERAL_NAMES, GENERAL_NAMES_free>>;

// A memory BIO over the text, for OpenSSL's PEM readers; it reads the
// text in place, so the text must outlive it.
BioHandle ReadingBio(const std::string& text);
BioHandle ReadingBio(std::string&& text) = delete;

// What a memory BIO was written, as text.
std::string BioText(BIO* bio);

// The oldest error OpenSSL queued on this thread, in its words, and the
// queue emptied; "unknown error" when none was queued.
std::string TakeOpensslError();

}  // namespace oxli::host::tls

#endif  // OXLI_HOST_TLS_OPENSSL_HANDLES_H_
