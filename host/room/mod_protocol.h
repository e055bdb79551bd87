#ifndef OXLI_HOST_ROOM_MOD_PROTOCOL_H_
#define OXLI_HOST_ROOM_MOD_PROTOCOL_H_

#include <string>
#include <string_view>
#include <vector>

#include "host/room/mod_chat.h"
#include "host/room/mod_server.h"
#include "host/room/present_names.h"
#include "host/room/room_view.h"
#include "host/room/user_list_message.h"

namespace oxli::host {

// The room's behaviour: joining, chat lines, leaving, and the user list sent
// to a newcomer. Handlers run to their end: a broadcast only queues output,
// so no other event is handled in the middle of one. Network thread only.
class ModProtocol {
 public:
  ModProtocol(ModChat& chat, const ModServer& server, RoomView& view);

  // The host alone in the user list, after a start.
  void ResetUserList();

  // A "CON" piece arrived on the slot.
  void HandleConnect(SlotIndex slot, std::string_view piece);

  // A "MSG" piece arrived on the slot. It is relayed under the name that
  // connection joined with, whatever name the client wrote into it.
  void HandleMessage(SlotIndex slot, std::string_view piece);

  // How many bytes acting on the piece from the slot would send to every
  // client, 0 when it would send none.
  std::size_t RelayedSize(SlotIndex slot, std::string_view piece) const;

  // The host's own chat line, already free of framing bytes.
  void SendHostMessage(std::string_view text);

  // The "LST" message: the host's nickname, then every joined client's in
  // slot order, one per line.
  std::string BuildUserList() const;
  // Sends that message, kept from the last send where the list only grew at
  // its end since.
  void SendUserList(SlotIndex slot);

  // The name the client on the slot joined under, empty before it joined.
  // Valid until the next join or leave.
  std::string_view NicknameOf(SlotIndex slot) const;

  // Leave handler: the connection on the slot is over.
  void HandleClose(SlotIndex slot);

  // Ends the connections on the slots as the host's decision: all of them
  // close before any leave goes out, so none is told of another's.
  void CloseAsLeaves(const std::vector<SlotIndex>& slots);

 private:
  ModChat& chat_;
  const ModServer& server_;
  RoomView& view_;
  // The highest slot in the user list, 0 when only the host is in it.
  SlotIndex LastListedSlot() const;
  bool InUserList(const ClientInfo& client) const;

  PresentNames names_;
  UserListMessage user_list_;
};

}  // namespace oxli::host

#endif  // OXLI_HOST_ROOM_MOD_PROTOCOL_H_
