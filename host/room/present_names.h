#ifndef OXLI_HOST_ROOM_PRESENT_NAMES_H_
#define OXLI_HOST_ROOM_PRESENT_NAMES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "host/room/room_view.h"

namespace oxli::host {

// Keeps the screen's user list equal to the names present in the room: one
// entry per name apart from case, spelled as its latest present holder spelled
// it, however many connections hold it. The host holds its own name for good.
class PresentNames {
 public:
  class Ticket;

  explicit PresentNames(RoomView& view) : view_(view) {}

  // The host alone, holding host_name; raises nothing, since the screen puts
  // the host into its list when it starts.
  void Reset(std::string_view host_name);

  // A connection takes a name; the ticket is handed back to Release it.
  Ticket Hold(std::string_view name);
  void Release(Ticket& ticket);

  // The name as the ticket's holder spelled it, empty when nothing is held.
  // Valid until the next change.
  std::string_view Spelling(const Ticket& ticket) const;

 private:
  // One per name apart from case. Only the spelling shown changes, and only
  // to one equal apart from case, so the entry's place in the set stays right.
  struct Entry {
    mutable std::string shown;
  };
  // Hash and equality fold case as they go, so an entry needs no key besides
  // its spelling. Hashing never allocates for ASCII names; being noexcept
  // keeps the set from storing a hash beside every entry.
  struct FoldedHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const noexcept;
    std::size_t operator()(const Entry& entry) const noexcept {
      return (*this)(entry.shown);
    }
  };
  struct FoldedEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
    bool operator()(const Entry& a, const Entry& b) const {
      return (*this)(a.shown, b.shown);
    }
    bool operator()(std::string_view a, const Entry& b) const {
      return (*this)(a, b.shown);
    }
    bool operator()(const Entry& a, std::string_view b) const {
      return (*this)(a.shown, b);
    }
  };
  using Entries = std::unordered_set<Entry, FoldedHash, FoldedEqual>;

  // Every present holder of a name that more than one connection holds (apart
  // from case), oldest first: the last one's spelling is shown. Holder 0 is
  // whoever held the name alone before.
  struct Holders {
    std::uint32_t next_number = 1;
    std::vector<std::pair<std::uint32_t, std::string>> present;
  };

  void Erase(const Entry& entry);

  RoomView& view_;
  Entries entries_;
  // Rare: two connections under one name apart from case. An entry without
  // holders here has exactly one.
  std::unordered_map<const Entry*, Holders> shared_;

 public:
  class Ticket {
   public:
    Ticket() = default;
    bool held() const { return entry_ != nullptr; }

   private:
    friend class PresentNames;
    const Entry* entry_ = nullptr;  // nodes stay put when sets rehash
    std::uint32_t holder_ = 0;
  };
};

}  // namespace oxli::host

#endif  // OXLI_HOST_ROOM_PRESENT_NAMES_H_
