/*
 * Keeps the user-list text without its end byte, so a new name can be appended in place; Pieces
 * adds that byte at each send.
 */
#include "host/room/user_list_message.h"

#include "protocol/wire_format.h"

namespace oxli::host {

void UserListMessage::Listed(SlotIndex slot, std::string_view name) {
  // A slot at or below the last one listed cannot go at the end, so the text waits for Rebuild.
  if (!current_ || slot <= last_listed_) {
    current_ = false;
    return;
  }
  text_.Append(protocol::kLineBreak);
  text_.Append(name);
  last_listed_ = slot;
}

void UserListMessage::Rebuild(std::string_view message, SlotIndex last_listed) {
  text_ = BroadcastBuffer();
  if (!message.empty()) message.remove_suffix(1);
  text_.Append(message);
  last_listed_ = last_listed;
  current_ = true;
}

std::vector<SharedSlice> UserListMessage::Pieces() const {
  std::vector<SharedSlice> pieces;
  text_.Slices(pieces);
  pieces.push_back({nullptr, std::string_view(&protocol::kMessageEnd, 1)});
  return pieces;
}

}  // namespace oxli::host
