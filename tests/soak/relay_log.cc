/*
 * Rebuilds each relayed join, leave and chat line as wire text from the room's events and stores
 * only its hash, in relay order. Deliver sends these through Append, which also fills the map that
 * Find looks in and the list of repeats, while user list events change the list of names directly.
 * One mutex guards the containers and is held for a single call, so the log may grow between two
 * calls. Readers get copies.
 */
#include "tests/soak/relay_log.h"

#include <algorithm>
#include <functional>

#include "protocol/display_text.h"
#include "tests/support/wire_notation.h"

namespace oxli::soak {

using oxli::testing::Wire;

Fingerprint FingerprintOf(std::string_view piece) {
  return std::hash<std::string_view>()(piece);
}

RelayLog::RelayLog(std::string host_nickname) {
  user_list_.push_back(std::move(host_nickname));
}

std::size_t RelayLog::size() const {
  std::lock_guard lock(mutex_);
  return log_.size();
}

std::optional<Fingerprint> RelayLog::At(std::size_t index) const {
  std::lock_guard lock(mutex_);
  if (index >= log_.size()) return std::nullopt;
  return log_[index];
}

std::optional<std::size_t> RelayLog::Find(Fingerprint message) const {
  std::lock_guard lock(mutex_);
  const auto found = index_.find(message);
  if (found == index_.end()) return std::nullopt;
  return found->second;
}

std::vector<Fingerprint> RelayLog::Repeated() const {
  std::lock_guard lock(mutex_);
  return repeated_;
}

std::vector<std::string> RelayLog::UserList() const {
  std::lock_guard lock(mutex_);
  return user_list_;
}

// Swapping with empty containers gives their storage back, where clear() could keep the capacity.
// The user list stays.
void RelayLog::Forget() {
  std::lock_guard lock(mutex_);
  std::vector<Fingerprint>().swap(log_);
  std::unordered_map<Fingerprint, std::size_t>().swap(index_);
  std::vector<Fingerprint>().swap(repeated_);
}

void RelayLog::Append(std::string_view piece, bool may_repeat) {
  const Fingerprint fingerprint = FingerprintOf(piece);
  std::lock_guard lock(mutex_);
  // size() is read before the push, so it is the new entry's index. A repeat leaves the map alone:
  // relayed at 4 and again at 9, a message is still found at 4.
  const auto [entry, inserted] = index_.try_emplace(fingerprint, log_.size());
  log_.push_back(fingerprint);
  if (inserted || may_repeat) return;
  repeated_.push_back(fingerprint);
}

void RelayLog::Deliver(host::RoomEvent event) {
  using Kind = host::RoomEvent::Kind;
  switch (event.kind) {
    case Kind::kConnected:
    case Kind::kNotice:
      return;
    case Kind::kJoined:
      Append(Wire("ENT|") + event.nickname, false);
      return;
    case Kind::kLeft:
      // A connection that never joined leaves under an empty name, which may
      // come up any number of times.
      Append(Wire("LEA|") + event.nickname, event.nickname.empty());
      return;
    case Kind::kMessage:
      // The text may hold the notation's characters: it goes in as it is.
      Append(Wire("MSG|") + event.nickname + Wire("|") + event.text, false);
      return;
    case Kind::kUserListAdd: {
      // Locked in this case and not above the switch, since Append takes the same non-recursive
      // mutex itself.
      std::lock_guard lock(mutex_);
      user_list_.push_back(std::move(event.nickname));
      return;
    }
    case Kind::kUserListRemove: {
      std::lock_guard lock(mutex_);
      const auto found = std::find_if(user_list_.begin(), user_list_.end(),
                                      [&event](const std::string& entry) {
                                        return protocol::EqualIgnoringCase(
                                            entry, event.nickname);
                                      });
      // Removes one entry at most; a name that is not listed changes nothing.
      if (found != user_list_.end()) user_list_.erase(found);
      return;
    }
  }
}

}  // namespace oxli::soak
