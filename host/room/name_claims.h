#ifndef OXLI_HOST_ROOM_NAME_CLAIMS_H_
#define OXLI_HOST_ROOM_NAME_CLAIMS_H_

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "host/room/socket_component.h"
#include "protocol/extension.h"

namespace oxli::host {

// Which names a join may take: none that could forge a line or a list entry,
// never the host's, and (unless the room lets names repeat) none a joined
// client holds, names alike after folding being one. Network thread only.
class NameClaims {
 public:
  // The name a slot that holds a claim joined under.
  using NameOf = std::function<std::string_view(SlotIndex)>;
  using KeyHash = std::function<std::size_t(std::string_view)>;

  NameClaims(bool allow_duplicates, NameOf name_of,
             KeyHash hash = std::hash<std::string_view>());

  // Nobody but the host holds a name.
  void Reset(std::string_view host_name);

  struct Verdict {
    // Why the name is refused; std::nullopt when it may be taken.
    std::optional<protocol::ByeCode> refusal;
    // What Claim needs.
    std::string key;
  };
  // Whether slot may take name; the name it holds now does not count.
  Verdict Judge(SlotIndex slot, std::string_view name) const;

  // The slot holds the name judged, until Release.
  void Claim(SlotIndex slot, const std::string& key);
  void Release(SlotIndex slot, std::string_view name);

 private:
  const bool allow_duplicates_;
  const NameOf name_of_;
  const KeyHash hash_;
  std::string host_key_;
  // Only while names may not repeat: who holds a key, by the key's hash (a
  // small node per client; the key itself is the holder's name folded again
  // on the rare equal hash).
  std::unordered_multimap<std::size_t, SlotIndex> holders_;
};

}  // namespace oxli::host

#endif  // OXLI_HOST_ROOM_NAME_CLAIMS_H_
