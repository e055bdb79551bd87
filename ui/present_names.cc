#include "ui/present_names.h"

#include <algorithm>
#include <tuple>

#include "protocol/display_text.h"

namespace oxli::ui {

void PresentNames::Follow(const client::ClientEvent& event) {
  using Kind = client::ClientEvent::Kind;
  switch (event.kind) {
    case Kind::kUserList:
      names_ = event.names;
      break;
    case Kind::kJoined:
      if (!event.replayed) names_.push_back(event.nickname);
      break;
    case Kind::kLeft: {
      if (event.replayed) break;
      // The room's leave may spell the name another way than its list did.
      const auto found = std::find_if(
          names_.begin(), names_.end(), [&](const std::string& name) {
            return protocol::EqualIgnoringCase(name, event.nickname);
          });
      if (found != names_.end()) names_.erase(found);
      break;
    }
    case Kind::kDisconnected:
    case Kind::kSentAway:
    case Kind::kCertificateRefused:
      names_.clear();
      break;
    case Kind::kConnected:
    case Kind::kConnectFailed:
    case Kind::kReconnecting:
    case Kind::kMessage:
    case Kind::kEarlierMessages:
    case Kind::kMissedMessages:
    case Kind::kLineDropped:
    case Kind::kRoomKeeps:
    case Kind::kCertificateTrusted:
      break;
  }
}

std::vector<std::string> PresentNames::Sorted() const {
  // The key is made once per name rather than in each comparison of the sort.
  struct Entry {
    std::u32string key;
    std::string shown;
  };
  std::vector<Entry> entries;
  entries.reserve(names_.size());
  for (const std::string& name : names_) {
    if (name.empty()) continue;
    std::string shown = protocol::ToDisplayText(name);
    // Braced initialisers run left to right, so the key is made before shown is moved from.
    entries.push_back({protocol::CaseFoldKey(shown), std::move(shown)});
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return std::tie(a.key, a.shown) < std::tie(b.key, b.shown);
  });
  std::vector<std::string> sorted;
  sorted.reserve(entries.size());
  for (Entry& entry : entries) sorted.push_back(std::move(entry.shown));
  return sorted;
}

}  // namespace oxli::ui
