/*
 * Makes a self-signed server certificate with OpenSSL and keeps it and its key as two PEM files in
 * a directory. KeepSelfSignedForThisMachine gathers names and addresses for KeepSelfSigned, which
 * returns a pair already there, or has MakeSelfSigned build one in memory and WriteFile store it.
 * Failed OpenSSL steps throw through Require, and KeepSelfSigned turns what is thrown while making
 * or writing into KeptPair's error text. StateDirectory works out a directory from the environment
 * alone and creates nothing.
 */
#include "host/tls/self_signed.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rand.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "base/platform.h"
#include "host/tls/openssl_handles.h"

namespace oxli::host::tls {
namespace {

namespace fs = std::filesystem;

constexpr char kCertificateFile[] = "certificate.pem";
constexpr char kKeyFile[] = "key.pem";
// Clients whose clocks run a little behind still accept it at once.
constexpr long kBackdateSeconds = 24 * 60 * 60;

// Conditions joined with && stop at the first failing call, so the reason taken from the queue
// belongs to that step.
void Require(bool done, const char* what) {
  if (!done) {
    throw std::runtime_error(std::string(what) + ": " + TakeOpensslError());
  }
}

void AddDnsName(GENERAL_NAMES* names, const std::string& name) {
  GENERAL_NAME* entry = GENERAL_NAME_new();
  ASN1_IA5STRING* text = ASN1_IA5STRING_new();
  Require(entry != nullptr && text != nullptr &&
              ASN1_STRING_set(text, name.data(),
                              static_cast<int>(name.size())) == 1,
          "making a DNS name");
  // The entry takes over the text here rather than copying it, so the text must not be freed
  // separately.
  GENERAL_NAME_set0_value(entry, GEN_DNS, text);
  sk_GENERAL_NAME_push(names, entry);
}

void AddAddress(GENERAL_NAMES* names, const std::string& address) {
  // An IPv4 address becomes 4 bytes and an IPv6 address 16. Other text gives null and is skipped;
  // the queue is cleared so that a later Require does not report this as its own reason.
  ASN1_OCTET_STRING* bytes = a2i_IPADDRESS(address.c_str());
  if (bytes == nullptr) {
    ERR_clear_error();
    return;
  }
  GENERAL_NAME* entry = GENERAL_NAME_new();
  Require(entry != nullptr, "making an IP address name");
  GENERAL_NAME_set0_value(entry, GEN_IPADD, bytes);
  sk_GENERAL_NAME_push(names, entry);
}

void AddExtension(X509* certificate, int nid, const char* value) {
  X509V3_CTX context;
  // Issuer and subject are the same certificate, as it signs itself.
  X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension =
      X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  // X509_add_ext stores a copy, so the extension made here is still ours to free. Position -1
  // appends it after those already present.
  Require(extension != nullptr && X509_add_ext(certificate, extension, -1) == 1,
          "adding an extension");
  X509_EXTENSION_free(extension);
}

void SetRandomSerial(X509* certificate) {
  unsigned char bytes[16];
  Require(RAND_bytes(bytes, sizeof bytes) == 1, "drawing a serial number");
  // Clearing the top bit, so that 0xff becomes 0x7f, keeps the number below 2^127. It then encodes
  // as a positive integer in at most 16 bytes, with no extra leading zero byte.
  bytes[0] &= 0x7f;
  BIGNUM* number = BN_bin2bn(bytes, sizeof bytes, nullptr);
  // The value is written into the serial number the certificate already owns, which leaves only
  // the BIGNUM to free.
  Require(number != nullptr &&
              BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate)) !=
                  nullptr,
          "setting the serial number");
  BN_free(number);
}

// Written under a temporary name and renamed into place, so a reader never
// sees half a file; a private file gets its mode before its content.
void WriteFile(const fs::path& path, const std::string& text, bool owner_only) {
  const fs::path partial = path.string() + ".partial";
  // A partial file left by an interrupted run goes first, so the new one does not inherit its mode
  // or content. Nothing happens when there is none.
  fs::remove(partial);
  std::ofstream create(partial, std::ios::binary);
  create.close();
  if (owner_only) {
    fs::permissions(partial, fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace);
  }
  std::ofstream file(partial, std::ios::binary | std::ios::trunc);
  file << text;
  file.close();
  // Checked after close, which flushes: a failed open, write or flush all show here. The rename is
  // then not reached, and whatever stood at the path stays.
  if (!file) throw std::runtime_error("cannot write " + partial.string());
  fs::rename(partial, path);
}

}  // namespace

PemPair MakeSelfSigned(const std::vector<std::string>& names,
                       const std::vector<std::string>& addresses,
                       std::chrono::days valid_for) {
  KeyHandle key(EVP_EC_gen("P-256"));
  Require(key != nullptr, "making a key");
  X509Handle certificate(X509_new());
  // Versions count from zero, so 2 means X.509 v3, the version that allows extensions.
  Require(certificate != nullptr && X509_set_version(certificate.get(), 2) == 1,
          "making a certificate");
  SetRandomSerial(certificate.get());
  // Both times are offsets from now: the start lies 86400 seconds back, and the end is valid_for
  // days ahead. With 3650 days the certificate therefore spans 3651.
  Require(X509_gmtime_adj(X509_getm_notBefore(certificate.get()),
                          -kBackdateSeconds) != nullptr &&
              X509_time_adj_ex(X509_getm_notAfter(certificate.get()),
                               static_cast<int>(valid_for.count()), 0,
                               nullptr) != nullptr,
          "setting the validity");
  const std::string common = names.empty() ? "localhost" : names.front();
  X509_NAME* subject = X509_get_subject_name(certificate.get());
  // The first -1 has the length measured up to the terminating NUL, the second appends the entry.
  // Using the subject as issuer too is what marks the certificate as self-issued.
  Require(X509_NAME_add_entry_by_NID(
              subject, NID_commonName, MBSTRING_UTF8,
              reinterpret_cast<const unsigned char*>(common.c_str()), -1, -1,
              0) == 1 &&
              X509_set_issuer_name(certificate.get(), subject) == 1,
          "naming the certificate");
  GeneralNamesHandle alternatives(sk_GENERAL_NAME_new_null());
  Require(alternatives != nullptr, "making the names");
  for (const std::string& name : names) AddDnsName(alternatives.get(), name);
  for (const std::string& address : addresses) {
    AddAddress(alternatives.get(), address);
  }
  // With no names and no usable address the extension is left out, since the standard wants at
  // least one entry in it.
  if (sk_GENERAL_NAME_num(alternatives.get()) > 0) {
    Require(X509_add1_ext_i2d(certificate.get(), NID_subject_alt_name,
                              alternatives.get(), 0, X509V3_ADD_DEFAULT) == 1,
            "adding the names");
  }
  // Critical means a client that does not understand the extension must refuse the certificate.
  // CA:FALSE keeps it from vouching for others, and digitalSignature is the use an ECDSA key has
  // in an ECDHE handshake.
  AddExtension(certificate.get(), NID_basic_constraints, "critical,CA:FALSE");
  AddExtension(certificate.get(), NID_key_usage, "critical,digitalSignature");
  AddExtension(certificate.get(), NID_ext_key_usage, "serverAuth");
  AddExtension(certificate.get(), NID_subject_key_identifier, "hash");
  // X509_sign returns the signature's size, hence the test for more than zero. It comes last
  // because the signature covers everything set before it.
  Require(X509_set_pubkey(certificate.get(), key.get()) == 1 &&
              X509_sign(certificate.get(), key.get(), EVP_sha256()) > 0,
          "signing the certificate");

  BioHandle certificate_text(BIO_new(BIO_s_mem()));
  BioHandle key_text(BIO_new(BIO_s_mem()));
  // The null cipher writes the key unencrypted, as LoadServerTls needs: it supplies no passphrase.
  Require(
      certificate_text && key_text &&
          PEM_write_bio_X509(certificate_text.get(), certificate.get()) == 1 &&
          PEM_write_bio_PrivateKey(key_text.get(), key.get(), nullptr, nullptr,
                                   0, nullptr, nullptr) == 1,
      "writing the pair");
  return {BioText(certificate_text.get()), BioText(key_text.get())};
}

KeptPair KeepSelfSigned(const fs::path& directory,
                        const std::vector<std::string>& names,
                        const std::vector<std::string>& addresses) {
  if (directory.empty()) {
    return {{},
            false,
            "there is no state directory for a certificate (neither "
            "XDG_STATE_HOME nor HOME is set)"};
  }
  KeptPair kept{
      {directory / kCertificateFile, directory / kKeyFile}, false, {}};
  std::error_code code;
  // The certificate is written last, so with it present the pair is whole.
  if (fs::exists(kept.paths.certificate, code) &&
      fs::exists(kept.paths.key, code)) {
    return kept;
  }
  try {
    // True only when the directory was created by this call; one that already existed keeps its
    // mode.
    if (fs::create_directories(directory)) {
      fs::permissions(directory, fs::perms::owner_all,
                      fs::perm_options::replace);
    }
    const PemPair pair = MakeSelfSigned(names, addresses, kSelfSignedValidity);
    WriteFile(kept.paths.key, pair.key, true);
    WriteFile(kept.paths.certificate, pair.certificate, false);
    kept.made = true;
  } catch (const std::exception& error) {
    kept.error = "cannot make a certificate in " + directory.string() + ": " +
                 error.what();
  }
  return kept;
}

KeptPair KeepSelfSignedForThisMachine(const fs::path& directory) {
  std::vector<std::string> names;
  // The machine's name goes first because the first name becomes the common name. A machine called
  // "den" gives "den", "localhost"; one with an empty name or called "localhost" gives "localhost"
  // once.
  if (const std::string machine = base::platform::MachineName();
      !machine.empty() && machine != "localhost") {
    names.push_back(machine);
  }
  names.push_back("localhost");
  return KeepSelfSigned(directory, names, base::platform::MachineAddresses());
}

fs::path StateDirectory() {
  // A variable that is set but empty counts as unset, here and for the two below.
  if (const char* service = std::getenv("STATE_DIRECTORY");
      service != nullptr && *service != '\0') {
    const std::string entries(service);
    // "/a:/b" gives "/a"; without a colon, find returns npos and the whole value is taken. No
    // "oxli" is appended, unlike below.
    return fs::path(entries.substr(0, entries.find(':')));
  }
  if (const char* state = std::getenv("XDG_STATE_HOME");
      state != nullptr && *state != '\0') {
    return fs::path(state) / "oxli";
  }
  if (const char* home = std::getenv("HOME");
      home != nullptr && *home != '\0') {
    return fs::path(home) / ".local" / "state" / "oxli";
  }
  return {};
}

}  // namespace oxli::host::tls
