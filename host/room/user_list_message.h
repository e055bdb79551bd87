#ifndef OXLI_HOST_ROOM_USER_LIST_MESSAGE_H_
#define OXLI_HOST_ROOM_USER_LIST_MESSAGE_H_

#include <string>
#include <string_view>
#include <vector>

#include "host/room/broadcast_buffer.h"
#include "host/room/shared_bytes.h"
#include "host/room/socket_component.h"

namespace oxli::host {

// The user-list message every newcomer is sent, kept between sends as shared
// blocks: a join storm would otherwise build and copy one list per newcomer,
// each as long as the room. A name listed above every listed slot is
// appended in place; any other change to the list has the message rebuilt
// once, at the next send. Queues keep the blocks they still send from, so
// an append never changes bytes a queue holds. Network thread only.
class UserListMessage {
 public:
  // Whether Pieces still gives the room's list; otherwise Rebuild first.
  bool current() const { return current_; }

  // The list changed in a way that appending cannot follow.
  void Forget() { current_ = false; }

  // The client on slot is now listed under name.
  void Listed(SlotIndex slot, std::string_view name);

  // Starts over from the whole message, in which last_listed is the highest
  // listed slot (0: only the host).
  void Rebuild(std::string_view message, SlotIndex last_listed);

  // The message as it stands, in order.
  std::vector<SharedSlice> Pieces() const;

 private:
  // The message up to its end byte.
  BroadcastBuffer text_;
  SlotIndex last_listed_ = 0;
  bool current_ = false;
};

}  // namespace oxli::host

#endif  // OXLI_HOST_ROOM_USER_LIST_MESSAGE_H_
