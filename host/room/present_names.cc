/*
 * Keeps one list entry for all names that fold alike and tells the view when the spelling shown
 * changes. Hold hands out a ticket pointing at the entry, and Release takes it back. A sole holder
 * needs only the entry; from the second on, shared_ records each holder's spelling in order of
 * arrival. The last spelling there is the one shown, so when its holder leaves, the one before it
 * returns.
 */
#include "host/room/present_names.h"

#include <algorithm>

#include "protocol/display_text.h"

namespace oxli::host {
namespace {

bool IsAscii(std::string_view name) {
  return std::all_of(name.begin(), name.end(), [](char c) {
    // Where char is signed, a byte such as 0xC3 is negative and would pass the test without the
    // cast.
    return static_cast<unsigned char>(c) < 0x80;
  });
}

char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

}  // namespace

// FNV-1a over the case-folded characters. An ASCII name is its own
// characters, so it is folded in place; any other goes through the full
// fold, which may turn a character outside ASCII into one inside it.
std::size_t PresentNames::FoldedHash::operator()(
    std::string_view name) const noexcept {
  std::uint64_t hash = 14695981039346656037ULL;
  const auto mix = [&hash](char32_t c) {
    hash = (hash ^ static_cast<std::uint64_t>(c)) * 1099511628211ULL;
  };
  if (IsAscii(name)) {
    for (const char c : name) mix(static_cast<char32_t>(FoldAscii(c)));
  } else {
    for (const char32_t c : protocol::CaseFoldKey(name)) mix(c);
  }
  return static_cast<std::size_t>(hash);
}

bool PresentNames::FoldedEqual::operator()(std::string_view a,
                                           std::string_view b) const {
  // Must agree with FoldedHash: names that compare equal need equal hashes. One name outside ASCII
  // sends the pair through the full comparison.
  if (IsAscii(a) && IsAscii(b)) {
    return std::equal(
        a.begin(), a.end(), b.begin(), b.end(),
        [](char x, char y) { return FoldAscii(x) == FoldAscii(y); });
  }
  return protocol::EqualIgnoringCase(a, b);
}

void PresentNames::Reset(std::string_view host_name) {
  entries_.clear();
  shared_.clear();
  // The host's entry has no ticket and is not delivered to the view. Reset invalidates tickets
  // handed out before.
  entries_.insert(Entry{std::string(host_name)});
}

PresentNames::Ticket PresentNames::Hold(std::string_view name) {
  Ticket ticket;
  const auto found = entries_.find(name);
  if (found == entries_.end()) {
    ticket.entry_ = &*entries_.insert(Entry{std::string(name)}).first;
    view_.Deliver(RoomEvent::UserListAdd(name));
    return ticket;
  }
  const Entry& entry = *found;
  auto [shared, first_sharer] = shared_.try_emplace(&entry);
  Holders& holders = shared->second;
  // The earlier holder is recorded only now, as number 0, with the spelling shown so far.
  if (first_sharer) holders.present.emplace_back(0, entry.shown);
  if (entry.shown != name) {
    view_.Deliver(RoomEvent::UserListRemove(entry.shown));
    view_.Deliver(RoomEvent::UserListAdd(name));
    // The entry can be changed in place because both spellings fold alike, so its hash stays the
    // same. After "Ann", a join as "ANN" removes Ann from the view's list and adds ANN; when ANN
    // leaves, Ann is put back.
    entry.shown.assign(name);
  }
  ticket.entry_ = &entry;
  ticket.holder_ = holders.next_number++;
  holders.present.emplace_back(ticket.holder_, name);
  return ticket;
}

void PresentNames::Release(Ticket& ticket) {
  if (!ticket.held()) return;
  const Entry& entry = *ticket.entry_;
  const std::uint32_t holder = ticket.holder_;
  // Cleared at once, so releasing the same ticket again does nothing.
  ticket = Ticket();
  const auto shared = shared_.find(&entry);
  if (shared == shared_.end()) {
    view_.Deliver(RoomEvent::UserListRemove(entry.shown));
    Erase(entry);
    return;
  }
  auto& present = shared->second.present;
  const auto holding =
      std::find_if(present.begin(), present.end(),
                   [holder](const auto& held) { return held.first == holder; });
  const bool was_shown = std::next(holding) == present.end();
  // Taken out before the erase, since the events below still need the text.
  const std::string spelling = std::move(holding->second);
  present.erase(holding);
  if (present.empty()) {
    view_.Deliver(RoomEvent::UserListRemove(spelling));
    // Goes before the entry, whose address is its key.
    shared_.erase(shared);
    Erase(entry);
  } else if (was_shown && present.back().second != spelling) {
    view_.Deliver(RoomEvent::UserListRemove(spelling));
    view_.Deliver(RoomEvent::UserListAdd(present.back().second));
    entry.shown = present.back().second;
  }
}

std::string_view PresentNames::Spelling(const Ticket& ticket) const {
  if (!ticket.held()) return {};
  if (const auto shared = shared_.find(ticket.entry_);
      shared != shared_.end()) {
    // A shared entry shows only the latest spelling, so each holder's own is looked up by its
    // number.
    for (const auto& [holder, spelling] : shared->second.present) {
      if (holder == ticket.holder_) return spelling;
    }
  }
  return ticket.entry_->shown;
}

void PresentNames::Erase(const Entry& entry) {
  // The entry and its text are gone after this, so Release delivers the removal first.
  entries_.erase(entries_.find(entry.shown));
}

}  // namespace oxli::host
