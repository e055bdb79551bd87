#ifndef OXLI_HOST_ROOM_HOST_COMMANDS_H_
#define OXLI_HOST_ROOM_HOST_COMMANDS_H_

#include <string>
#include <string_view>
#include <vector>

#include "host/room/mod_chat.h"
#include "host/room/mod_protocol.h"
#include "host/room/room_view.h"

namespace oxli::host {

// The host's own hand over the room. A kicked or banned client's connection
// is closed and handled as its leave, so the others see the usual leave and
// nothing new. Every action and every answer is a line of the transcript.
// Names match apart from case, as the user list shows them; a name held by
// several connections acts on all of them. Network thread only.
class HostCommands {
 public:
  HostCommands(ModChat& chat, ModProtocol& protocol, RoomView& view);

  void Kick(std::string_view name);
  // Bans the addresses of the connections called target, or target itself
  // when it is an address, and closes every connection from them.
  void Ban(std::string_view target);
  void Unban(std::string_view address);
  void ListBans();
  // The joined clients with their addresses and slots.
  void Who();

 private:
  std::vector<SlotIndex> SlotsNamed(std::string_view name) const;
  std::vector<SlotIndex> SlotsFrom(std::string_view address) const;
  void BanAddress(const std::string& address, std::string_view named);

  ModChat& chat_;
  ModProtocol& protocol_;
  RoomView& view_;
};

}  // namespace oxli::host

#endif  // OXLI_HOST_ROOM_HOST_COMMANDS_H_
