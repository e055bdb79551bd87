#ifndef OXLI_HOST_PRESENT_NAMES_H_
#define OXLI_HOST_PRESENT_NAMES_H_

#include <list>
#include <string>
#include <string_view>
#include <unordered_map>

#include "host/room_view.h"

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

 private:
  using Holders = std::list<std::string>;
  // Keyed by the case-folded name in UTF-8: a short name then fits in the
  // string itself, with no allocation of its own.
  using Entries = std::unordered_map<std::string, Holders>;

  RoomView& view_;
  Entries entries_;

 public:
  class Ticket {
   public:
    Ticket() = default;
    bool held() const { return entry_ != nullptr; }

   private:
    friend class PresentNames;
    Entries::value_type* entry_ = nullptr;  // nodes stay put when maps rehash
    Holders::iterator holding_;
  };
};

}  // namespace oxli::host

#endif  // OXLI_HOST_PRESENT_NAMES_H_
