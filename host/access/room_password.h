#ifndef OXLI_HOST_ACCESS_ROOM_PASSWORD_H_
#define OXLI_HOST_ACCESS_ROOM_PASSWORD_H_

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace oxli::host::access {

// A room's password, kept only as a salted scrypt hash: the password itself
// is wiped as soon as it is hashed and never written anywhere.
class RoomPassword {
 public:
  // Hashes the text with a fresh salt. The text must not be empty.
  static RoomPassword FromText(std::string_view password);

  // Whether an attempt is the password; the hashes are compared in
  // constant time. Costs tens of milliseconds of one core (scrypt), so the
  // network thread hands it to another; safe to call from any thread.
  bool Matches(std::string_view attempt) const;

 private:
  static constexpr std::size_t kSaltBytes = 16;
  static constexpr std::size_t kHashBytes = 32;
  using Salt = std::array<unsigned char, kSaltBytes>;
  using Hash = std::array<unsigned char, kHashBytes>;

  RoomPassword(const Salt& salt, const Hash& hash) : salt_(salt), hash_(hash) {}

  static Hash Derive(std::string_view password, const Salt& salt);

  Salt salt_;
  Hash hash_;
};

// A password (or the reason there is none) read from a file.
struct ReadPassword {
  std::optional<RoomPassword> password;
  std::string error;
};

// The file's first line, without its line end (LF or CRLF). An empty first
// line is refused: a room anyone could join by sending nothing is not what
// the file's owner meant.
ReadPassword ReadPasswordFile(const std::filesystem::path& path);

}  // namespace oxli::host::access

#endif  // OXLI_HOST_ACCESS_ROOM_PASSWORD_H_
