#include "host/present_names.h"

#include <cstdint>

#include "protocol/display_text.h"

namespace oxli::host {
namespace {

// The case-folded name, packed: ASCII as itself, any other character as a
// marker byte and three bytes of its code. Names that differ only in case
// get the same key, any others different ones.
std::string FoldedKey(std::string_view name) {
  std::string key;
  for (const char32_t c : protocol::CaseFoldKey(name)) {
    const auto code = static_cast<std::uint32_t>(c);
    if (code < 0x80) {
      key.push_back(static_cast<char>(code));
      continue;
    }
    key.push_back('\x80');
    for (int shift = 16; shift >= 0; shift -= 8) {
      key.push_back(static_cast<char>((code >> shift) & 0xFF));
    }
  }
  return key;
}

}  // namespace

void PresentNames::Reset(std::string_view host_name) {
  entries_.clear();
  entries_[FoldedKey(host_name)].emplace_back(host_name);
}

PresentNames::Ticket PresentNames::Hold(std::string_view name) {
  auto [entry, inserted] = entries_.try_emplace(FoldedKey(name));
  Holders& holders = entry->second;
  if (inserted) {
    view_.Deliver(RoomEvent::UserListAdd(name));
  } else if (holders.back() != name) {
    view_.Deliver(RoomEvent::UserListRemove(holders.back()));
    view_.Deliver(RoomEvent::UserListAdd(name));
  }
  Ticket ticket;
  ticket.entry_ = &*entry;
  ticket.holding_ = holders.emplace(holders.end(), name);
  return ticket;
}

void PresentNames::Release(Ticket& ticket) {
  if (!ticket.held()) return;
  Holders& holders = ticket.entry_->second;
  const bool was_shown = std::next(ticket.holding_) == holders.end();
  const std::string spelling = std::move(*ticket.holding_);
  holders.erase(ticket.holding_);
  if (holders.empty()) {
    view_.Deliver(RoomEvent::UserListRemove(spelling));
    entries_.erase(entries_.find(ticket.entry_->first));
  } else if (was_shown && holders.back() != spelling) {
    view_.Deliver(RoomEvent::UserListRemove(spelling));
    view_.Deliver(RoomEvent::UserListAdd(holders.back()));
  }
  ticket = Ticket();
}

}  // namespace oxli::host
