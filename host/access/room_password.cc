#include "host/access/room_password.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <fstream>
#include <stdexcept>
#include <system_error>

namespace oxli::host::access {
namespace {

// scrypt at N = 2^14, r = 8, p = 1: 16 MiB and some tens of milliseconds a
// try. The hash lives only in memory, so the cost is there to slow a guess
// made through the host, which the failure throttle slows far more.
constexpr std::uint64_t kCost = 1 << 14;
constexpr std::uint64_t kBlockSize = 8;
constexpr std::uint64_t kParallel = 1;
constexpr std::uint64_t kMaxMemory = 64ull << 20;

// Longer than any password typed; the file is not read past it.
constexpr std::size_t kMaxLineBytes = 4096;

// Wipes the text it holds when it goes.
class WipedString {
 public:
  ~WipedString() { OPENSSL_cleanse(text.data(), text.size()); }
  std::string text;
};

}  // namespace

ReadPassword ReadPasswordFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    const std::error_code code(errno, std::generic_category());
    return {std::nullopt, "cannot read the password file " + path.string() +
                              ": " + code.message()};
  }
  WipedString line;
  line.text.reserve(kMaxLineBytes + 1);
  char byte = 0;
  while (line.text.size() <= kMaxLineBytes && file.get(byte) && byte != '\n') {
    line.text.push_back(byte);
  }
  if (line.text.size() > kMaxLineBytes) {
    return {std::nullopt, "the first line of the password file " +
                              path.string() + " is too long"};
  }
  if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
  if (line.text.empty()) {
    return {std::nullopt, "the first line of the password file " +
                              path.string() + " is empty"};
  }
  return {RoomPassword::FromText(line.text), {}};
}

RoomPassword RoomPassword::FromText(std::string_view password) {
  if (password.empty()) throw std::invalid_argument("empty room password");
  Salt salt;
  if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) {
    throw std::runtime_error("no random bytes for a salt");
  }
  return RoomPassword(salt, Derive(password, salt));
}

bool RoomPassword::Matches(std::string_view attempt) const {
  const Hash tried = Derive(attempt, salt_);
  return CRYPTO_memcmp(tried.data(), hash_.data(), hash_.size()) == 0;
}

RoomPassword::Hash RoomPassword::Derive(std::string_view password,
                                        const Salt& salt) {
  // scrypt keys HMAC with the password, and HMAC pads a short key with
  // zero bytes, so "pw" and "pw\0" would hash alike; the length in front
  // tells them apart.
  WipedString keyed;
  keyed.text.reserve(4 + password.size());
  for (int shift = 24; shift >= 0; shift -= 8) {
    keyed.text.push_back(static_cast<char>((password.size() >> shift) & 0xff));
  }
  keyed.text.append(password);
  Hash hash;
  if (EVP_PBE_scrypt(keyed.text.data(), keyed.text.size(), salt.data(),
                     salt.size(), kCost, kBlockSize, kParallel, kMaxMemory,
                     hash.data(), hash.size()) != 1) {
    throw std::runtime_error("scrypt failed");
  }
  return hash;
}

}  // namespace oxli::host::access
