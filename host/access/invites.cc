#include "host/access/invites.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <utility>

namespace oxli::host::access {
namespace {

constexpr std::size_t kTokenBytes = 16;

// RFC 4648's URL-safe alphabet, unpadded: the token sits in a link's
// fragment as it is.
std::string UrlSafeBase64(const unsigned char* bytes, std::size_t size) {
  // Base64 turns each 3 bytes, or part of 3, into 4 characters, and EVP_EncodeBlock adds a NUL
  // that its result does not count. For 16 bytes that is 24 characters plus 1; dropping the two
  // '=' leaves 22.
  std::string text(4 * ((size + 2) / 3) + 1, '\0');
  const int written =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes,
                      static_cast<int>(size));
  text.resize(static_cast<std::size_t>(written));
  while (!text.empty() && text.back() == '=') text.pop_back();
  for (char& c : text) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return text;
}

std::optional<int> PositiveNumber(std::string_view text, int most) {
  int number = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), number);
  // Parsing must reach the end of the text, so "5x" fails, as does a number too large for int.
  if (error != std::errc() || end != text.data() + text.size() || number < 1 ||
      number > most) {
    return std::nullopt;
  }
  return number;
}

// The words are views into the text, which must outlive them.
std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t start = text.find_first_not_of(" \t", at);
    if (start == std::string_view::npos) break;
    // The last word has no blank after it, so npos is cut down to the text's size.
    const std::size_t end =
        std::min(text.find_first_of(" \t", start), text.size());
    words.push_back(text.substr(start, end - start));
    at = end;
  }
  return words;
}

}  // namespace

Invites::Invites(std::function<Clock::time_point()> now)
    : now_(std::move(now)) {}

Invites::Made Invites::Make(int uses, std::chrono::hours life) {
  if (uses < 1 || life.count() < 1) {
    throw std::invalid_argument("an invite needs uses and a life");
  }
  unsigned char bytes[kTokenBytes];
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    throw std::runtime_error("no random bytes for an invite");
  }
  Made made{0, UrlSafeBase64(bytes, sizeof bytes), uses, now_() + life};
  const TokenHash hash = HashOf(made.token);
  base::MutexLock lock(mutex_);
  made.id = ++last_id_;
  by_hash_[hash] = Entry{made.id, uses, made.expires, {}};
  return made;
}

std::vector<Invites::Listed> Invites::List() {
  ForgetEnded(now_());
  std::map<int, Listed> by_id;
  {
    base::MutexLock lock(mutex_);
    for (const auto& [hash, entry] : by_hash_) {
      if (entry.uses_left == 0) continue;
      by_id[entry.id] = Listed{entry.id, entry.uses_left, entry.expires};
    }
  }
  std::vector<Listed> listed;
  for (auto& [id, entry] : by_id) listed.push_back(entry);
  return listed;
}

bool Invites::Revoke(int id) {
  base::MutexLock lock(mutex_);
  const Clock::time_point now = now_();
  // An expired entry may still be in the table; it is not matched, so the answer is false.
  return std::erase_if(by_hash_, [&](const auto& item) {
           return item.second.id == id && now < item.second.expires;
         }) > 0;
}

bool Invites::Admits(std::string_view token, std::string_view holder) {
  const TokenHash hash = HashOf(token);
  const Clock::time_point now = now_();
  base::MutexLock lock(mutex_);
  const Entry* entry = Current(hash, now);
  return entry != nullptr &&
         (entry->uses_left > 0 ||
          std::ranges::find(entry->holders, holder) != entry->holders.end());
}

bool Invites::Consume(std::string_view token, std::string_view holder) {
  const TokenHash hash = HashOf(token);
  const Clock::time_point now = now_();
  base::MutexLock lock(mutex_);
  Entry* entry = Current(hash, now);
  if (entry == nullptr) return false;
  if (std::ranges::find(entry->holders, holder) != entry->holders.end()) {
    return true;
  }
  if (entry->uses_left == 0) return false;
  --entry->uses_left;
  entry->holders.emplace_back(holder);
  return true;
}

Invites::Entry* Invites::Current(const TokenHash& hash, Clock::time_point now) {
  const auto found = by_hash_.find(hash);
  if (found == by_hash_.end()) return nullptr;
  if (!(now < found->second.expires)) {
    by_hash_.erase(found);
    return nullptr;
  }
  return &found->second;
}

Invites::TokenHash Invites::HashOf(std::string_view token) {
  TokenHash hash;
  unsigned int length = 0;
  if (EVP_Digest(token.data(), token.size(), hash.data(), &length, EVP_sha256(),
                 nullptr) != 1 ||
      length != hash.size()) {
    throw std::runtime_error("SHA-256 failed");
  }
  return hash;
}

void Invites::ForgetEnded(Clock::time_point now) {
  base::MutexLock lock(mutex_);
  std::erase_if(by_hash_,
                [&](const auto& item) { return !(now < item.second.expires); });
}

// Omitted words keep their defaults: "5" gives 5 uses for 24 hours, and "5 48" gives 48 hours.
std::optional<InviteRequest> ParseInviteArguments(std::string_view arguments) {
  const std::vector<std::string_view> words = Words(arguments);
  if (words.size() > 2) return std::nullopt;
  InviteRequest request;
  if (!words.empty()) {
    const std::optional<int> uses = PositiveNumber(words[0], kMaxInviteUses);
    if (!uses) return std::nullopt;
    request.uses = *uses;
  }
  if (words.size() == 2) {
    const std::optional<int> hours = PositiveNumber(words[1], kMaxInviteHours);
    if (!hours) return std::nullopt;
    request.life = std::chrono::hours(*hours);
  }
  return request;
}

}  // namespace oxli::host::access
