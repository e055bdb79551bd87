/*
 * Turns a PEM certificate chain and private key into a ServerTls, reporting failures as text.
 * LoadServerTls reads both files and passes their contents to LoadServerTlsFromPem, with the paths
 * as labels. That function wraps LoadFromPem, which starts from the policy context, adds the
 * certificate and then the key, and summarises the result. The context is handed out only once
 * every step has passed, so a failed load leaves nothing half configured.
 */
#include "host/tls/server_tls.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <boost/asio/buffer.hpp>
#include <fstream>
#include <iterator>
#include <system_error>

#include "host/tls/openssl_handles.h"
#include "host/tls/server_policy.h"

namespace oxli::host::tls {
namespace {

// Far more than any certificate chain; a path that names something
// endless (a device) is not read to its end.
constexpr std::uintmax_t kMaxPemFileBytes = 1 << 20;

// The file's text, or an error naming it.
bool ReadPemFile(const std::filesystem::path& path, std::string& text,
                 std::string& error) {
  std::error_code code;
  // Asked before opening, so a missing file is reported with the system's reason. A size of
  // exactly 1048576 bytes still passes the limit below.
  const std::uintmax_t size = std::filesystem::file_size(path, code);
  if (code) {
    error = "cannot read " + path.string() + ": " + code.message();
    return false;
  }
  if (size > kMaxPemFileBytes) {
    error = path.string() + " is too large for a PEM file";
    return false;
  }
  std::ifstream file(path, std::ios::binary);
  // A failed open leaves the stream failed and the text empty, which the check below catches.
  // Reaching the end through these iterators sets no flag, so an ordinary read passes.
  text.assign(std::istreambuf_iterator<char>(file), {});
  if (!file) {
    error = "cannot read " + path.string();
    return false;
  }
  return true;
}

// Never prompts: a protected key reads as no key.
int NoPassphrase(char*, int, int, void*) { return 0; }

LoadedTls LoadFromPem(const std::string& chain_pem, const std::string& key_pem,
                      const std::string& chain_label,
                      const std::string& key_label) {
  // Drops errors left by earlier work on this thread, so the reason given for a bad key comes from
  // this load.
  ERR_clear_error();
  boost::asio::ssl::context context = MakePolicyContext();
  boost::system::error_code code;
  context.use_certificate_chain(boost::asio::buffer(chain_pem), code);
  if (code) {
    ERR_clear_error();
    return {nullptr, chain_label + " holds no PEM certificate that loads (" +
                         code.message() + ")"};
  }
  BioHandle key_text = ReadingBio(key_pem);
  // Parsed apart from the context, so an unreadable key and a key of another certificate give
  // different errors.
  KeyHandle key(
      PEM_read_bio_PrivateKey(key_text.get(), nullptr, NoPassphrase, nullptr));
  if (!key) {
    return {nullptr,
            key_label +
                " holds no PEM private key that loads without a passphrase (" +
                TakeOpensslError() + ")"};
  }
  SSL_CTX* handle = context.native_handle();
  // The certificate is already in place, so either call can find a mismatch. The context takes its
  // own reference to the key, and the handle still frees ours.
  if (SSL_CTX_use_PrivateKey(handle, key.get()) != 1 ||
      SSL_CTX_check_private_key(handle) != 1) {
    ERR_clear_error();
    return {nullptr, "the key in " + key_label +
                         " does not match the certificate in " + chain_label};
  }
  // The certificate is borrowed from the context, so it is not freed here, and it is summarised
  // before the context is moved.
  CertificateSummary summary = Summarise(SSL_CTX_get0_certificate(handle));
  return {std::make_shared<ServerTls>(std::move(context), std::move(summary)),
          {}};
}

}  // namespace

LoadedTls LoadServerTls(const PairPaths& paths) {
  std::string chain_pem, key_pem, error;
  // Stops at the first file that fails: with an unreadable certificate the key is not read.
  if (!ReadPemFile(paths.certificate, chain_pem, error) ||
      !ReadPemFile(paths.key, key_pem, error)) {
    return {nullptr, error};
  }
  return LoadServerTlsFromPem(chain_pem, key_pem, paths.certificate.string(),
                              paths.key.string());
}

LoadedTls LoadServerTlsFromPem(const std::string& chain_pem,
                               const std::string& key_pem,
                               const std::string& chain_label,
                               const std::string& key_label) {
  // OpenSSL failing to set up a context (out of memory) is that load's
  // failure: a reload must never end the host.
  try {
    return LoadFromPem(chain_pem, key_pem, chain_label, key_label);
  } catch (const std::exception& error) {
    // SSL_get_error consults this thread's queue, so leftovers could make a later call on an open
    // session look failed.
    ERR_clear_error();
    return {nullptr, "cannot load " + chain_label + " and " + key_label + ": " +
                         error.what()};
  }
}

}  // namespace oxli::host::tls
