#ifndef OXLI_HOST_ACCESS_INVITES_H_
#define OXLI_HOST_ACCESS_INVITES_H_

#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/thread_annotations.h"

namespace oxli::host::access {

// Invites to a password room. A token is 128 random bits, shown once when
// made; only its SHA-256 is kept, with the uses it has left and when it
// ends. The host names invites by a short number, never by their token.
// Safe to call from any thread.
class Invites {
 public:
  using Clock = std::chrono::system_clock;

  static constexpr int kDefaultUses = 1;
  static constexpr std::chrono::hours kDefaultLife{24};

  struct Made {
    int id = 0;
    // URL-safe base64 without padding: 22 characters.
    std::string token;
    int uses = 0;
    Clock::time_point expires;
  };

  struct Listed {
    int id = 0;
    int uses_left = 0;
    Clock::time_point expires;
    bool operator==(const Listed&) const = default;
  };

  explicit Invites(std::function<Clock::time_point()> now);

  // uses and life must be positive.
  Made Make(int uses = kDefaultUses, std::chrono::hours life = kDefaultLife)
      OXLI_EXCLUDES(mutex_);

  // Invites that may still admit someone new, by id.
  std::vector<Listed> List() OXLI_EXCLUDES(mutex_);

  // Ends the invite; false when there is none by that id (used up,
  // expired and revoked ones included).
  bool Revoke(int id) OXLI_EXCLUDES(mutex_);

  // Whether the token admits holder (who presents it: its address and
  // name). A use is taken in the same step as the check, so two who present
  // it at once cannot both have its last use; a holder it admitted before
  // comes back on the same use while the invite lasts, since a client
  // that reconnects presents its invite again.
  bool Consume(std::string_view token, std::string_view holder)
      OXLI_EXCLUDES(mutex_);

  // Whether Consume would admit holder now, with nothing taken: a join
  // takes its use only once it goes through.
  bool Admits(std::string_view token, std::string_view holder)
      OXLI_EXCLUDES(mutex_);

 private:
  using TokenHash = std::array<unsigned char, 32>;
  struct Entry {
    int id = 0;
    int uses_left = 0;
    Clock::time_point expires;
    // Whom its uses admitted: at most as many as it had uses.
    std::vector<std::string> holders;
  };

  static TokenHash HashOf(std::string_view token);
  // The invite while it lasts; an ended one is forgotten.
  Entry* Current(const TokenHash& hash, Clock::time_point now)
      OXLI_REQUIRES(mutex_);
  void ForgetEnded(Clock::time_point now) OXLI_EXCLUDES(mutex_);

  const std::function<Clock::time_point()> now_;
  base::Mutex mutex_;
  std::map<TokenHash, Entry> by_hash_ OXLI_GUARDED_BY(mutex_);
  int last_id_ OXLI_GUARDED_BY(mutex_) = 0;
};

// The arguments of "/invite [USES] [HOURS]": nullopt when they are not one
// or two positive whole numbers (at most kMaxInviteUses uses and
// kMaxInviteHours hours).
struct InviteRequest {
  int uses = Invites::kDefaultUses;
  std::chrono::hours life = Invites::kDefaultLife;
  bool operator==(const InviteRequest&) const = default;
};
inline constexpr int kMaxInviteUses = 10000;
inline constexpr int kMaxInviteHours = 24 * 366;
std::optional<InviteRequest> ParseInviteArguments(std::string_view arguments);

}  // namespace oxli::host::access

#endif  // OXLI_HOST_ACCESS_INVITES_H_
