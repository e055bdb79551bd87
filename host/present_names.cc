#include "host/present_names.h"

#include "protocol/display_text.h"

namespace oxli::host {

void PresentNames::Reset(std::string_view host_name) {
  entries_.clear();
  entries_[protocol::CaseFoldKey(host_name)].emplace_back(host_name);
}

PresentNames::Ticket PresentNames::Hold(std::string_view name) {
  auto [entry, inserted] = entries_.try_emplace(protocol::CaseFoldKey(name));
  Holders& holders = entry->second;
  if (inserted) {
    view_.UserListAdd(name);
  } else if (holders.back() != name) {
    view_.UserListRemove(holders.back());
    view_.UserListAdd(name);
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
    view_.UserListRemove(spelling);
    entries_.erase(entries_.find(ticket.entry_->first));
  } else if (was_shown && holders.back() != spelling) {
    view_.UserListRemove(spelling);
    view_.UserListAdd(holders.back());
  }
  ticket = Ticket();
}

}  // namespace oxli::host
