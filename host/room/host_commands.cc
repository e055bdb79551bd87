/*
 * Carries out the host's commands by scanning the client table for matching slots, reporting the
 * result to the view and passing the slots to the protocol to be closed as leaves. Kick works on
 * names alone, while Ban turns names into addresses and then closes whatever is connected from
 * those. Slots are gathered in full before any is closed, because closing changes the table being
 * scanned.
 */
#include "host/room/host_commands.h"

#include <algorithm>

#include "protocol/display_text.h"

namespace oxli::host {
namespace {

// IPv4 and IPv6 addresses as RemoteHostIP writes them; nothing else is taken
// for one, so a mistyped name never bans an address by accident.
bool LooksLikeAddress(std::string_view text) {
  // Hex letters alone could spell a name such as "cafe", so a dot or colon is required as well.
  const bool only_address_characters =
      !text.empty() && std::ranges::all_of(text, [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ||
               (c >= 'A' && c <= 'F') || c == '.' || c == ':';
      });
  return only_address_characters &&
         text.find_first_of(".:") != std::string_view::npos;
}

std::string Connections(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " connection" : " connections");
}

}  // namespace

HostCommands::HostCommands(ModChat& chat, ModProtocol& protocol, RoomView& view)
    : chat_(chat), protocol_(protocol), view_(view) {}

std::vector<SlotIndex> HostCommands::SlotsNamed(std::string_view name) const {
  std::vector<SlotIndex> slots;
  const std::vector<ClientInfo>& clients = chat_.Clients();
  // Client slots start at 1; an empty table gives no rounds.
  for (SlotIndex slot = 1; slot < static_cast<SlotIndex>(clients.size());
       ++slot) {
    const ClientInfo& client = clients[slot];
    // A record loses its address when its slot is closed, so an empty one marks a connection that
    // is gone even if the record still counts as joined.
    if (client.joined() && !client.RemoteIP().empty() &&
        protocol::EqualIgnoringCase(protocol_.NicknameOf(slot), name)) {
      slots.push_back(slot);
    }
  }
  return slots;
}

std::vector<SlotIndex> HostCommands::SlotsFrom(std::string_view address) const {
  std::vector<SlotIndex> slots;
  const std::vector<ClientInfo>& clients = chat_.Clients();
  for (SlotIndex slot = 1; slot < static_cast<SlotIndex>(clients.size());
       ++slot) {
    // Closed slots report an empty address, so an empty argument would match all of them. Clients
    // that have not joined yet do match, unlike in SlotsNamed.
    if (!address.empty() && clients[slot].RemoteIP() == address) {
      slots.push_back(slot);
    }
  }
  return slots;
}

void HostCommands::Kick(std::string_view name) {
  const std::vector<SlotIndex> slots = SlotsNamed(name);
  if (slots.empty()) {
    view_.Deliver(RoomEvent::Notice("No one in the room is called " +
                                    std::string(name) + "."));
    return;
  }
  // Told before the closing, so the transcript shows the reason ahead of the leaves.
  view_.Deliver(RoomEvent::Notice("Kicked " + std::string(name) + ": " +
                                  Connections(slots.size()) + " closed."));
  protocol_.CloseAsLeaves(slots, protocol::ByeCode::kKicked);
}

void HostCommands::Ban(std::string_view target) {
  const std::vector<SlotIndex> named = SlotsNamed(target);
  if (named.empty()) {
    if (!LooksLikeAddress(target)) {
      view_.Deliver(RoomEvent::Notice("No one in the room is called " +
                                      std::string(target) +
                                      ", and it is no address."));
      return;
    }
    BanAddress(std::string(target), {});
    return;
  }
  std::vector<std::string> addresses;
  for (const SlotIndex slot : named) {
    const std::string& address = chat_.Clients()[slot].RemoteIP();
    // Two connections of one name from the same address give one ban and one notice. The address
    // is copied because the string behind RemoteIP() goes when the last connection from there is
    // closed.
    if (std::ranges::find(addresses, address) == addresses.end()) {
      addresses.push_back(address);
    }
  }
  for (const std::string& address : addresses) BanAddress(address, target);
}

void HostCommands::BanAddress(const std::string& address,
                              std::string_view named) {
  // Banned before its connections are closed, so a client that reconnects at once is already
  // refused.
  chat_.Ban(address);
  // Takes in everyone at the address, whatever their name, so the count may exceed the connections
  // that bore the name.
  const std::vector<SlotIndex> slots = SlotsFrom(address);
  std::string line = "Banned " + address;
  // Empty when the host gave the address itself; the line then has no name in brackets.
  if (!named.empty()) line += " (" + std::string(named) + ")";
  view_.Deliver(
      RoomEvent::Notice(line + ": " + Connections(slots.size()) + " closed."));
  protocol_.CloseAsLeaves(slots, protocol::ByeCode::kBanned);
}

void HostCommands::Unban(std::string_view address) {
  const std::string text(address);
  view_.Deliver(RoomEvent::Notice(
      chat_.Unban(text) ? "Unbanned " + text + "." : text + " is not banned."));
}

void HostCommands::ListBans() {
  const std::set<std::string>& banned = chat_.Banned();
  if (banned.empty()) {
    view_.Deliver(RoomEvent::Notice("No address is banned."));
    return;
  }
  std::string line = "Banned:";
  for (const std::string& address : banned) line += " " + address;
  view_.Deliver(RoomEvent::Notice(line));
}

void HostCommands::Who() {
  std::vector<std::string> lines;
  const std::vector<ClientInfo>& clients = chat_.Clients();
  for (SlotIndex slot = 1; slot < static_cast<SlotIndex>(clients.size());
       ++slot) {
    const ClientInfo& client = clients[slot];
    // The same test as in SlotsNamed, so the clients listed are those Kick can reach by name.
    if (!client.joined() || client.RemoteIP().empty()) continue;
    lines.push_back(std::string(protocol_.NicknameOf(slot)) + " at " +
                    client.RemoteIP() + ", slot " + std::to_string(slot));
  }
  // The lines are collected first because their number heads the list.
  if (lines.empty()) {
    view_.Deliver(RoomEvent::Notice("No one else is in the room."));
    return;
  }
  view_.Deliver(RoomEvent::Notice(std::to_string(lines.size()) +
                                  " in the room besides you:"));
  for (const std::string& line : lines) view_.Deliver(RoomEvent::Notice(line));
}

}  // namespace oxli::host
