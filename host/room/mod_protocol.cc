#include "host/room/mod_protocol.h"

#include <memory>

#include "protocol/wire_format.h"

namespace oxli::host {
namespace {

SharedBytes Share(std::string message) {
  return std::make_shared<const std::string>(std::move(message));
}

}  // namespace

ModProtocol::ModProtocol(ModChat& chat, const ModServer& server, RoomView& view)
    : chat_(chat), server_(server), view_(view), names_(view) {}

bool ModProtocol::InUserList(const ClientInfo& client) const {
  return !client.RemoteIP().empty() && !names_.Spelling(client.listed).empty();
}

std::string_view ModProtocol::NicknameOf(SlotIndex slot) const {
  return names_.Spelling(
      chat_.Clients()[static_cast<std::size_t>(slot)].listed);
}

void ModProtocol::ResetUserList() {
  names_.Reset(server_.MyNickname());
  user_list_.Forget();
}

void ModProtocol::HandleConnect(SlotIndex slot, std::string_view piece) {
  const std::vector<std::string_view> fields = protocol::SplitFields(piece);
  if (fields.size() < 2) return;
  const std::string_view nickname = fields[1];

  ClientInfo& client = chat_.Client(slot);
  // A second join on one connection gives up the name of the first.
  if (InUserList(client)) user_list_.Forget();
  names_.Release(client.listed);

  chat_.SendToAll(Share(protocol::BuildMessage(protocol::kEnter, {nickname})));
  view_.Deliver(RoomEvent::Joined(nickname));
  client.listed = names_.Hold(nickname);
  if (InUserList(client)) user_list_.Listed(slot, nickname);
  SendUserList(slot);
}

void ModProtocol::HandleMessage(SlotIndex slot, std::string_view piece) {
  const std::vector<std::string_view> fields = protocol::SplitFields(piece);
  // Without field 2 there is no text to show or relay.
  if (fields.size() < 3) return;
  const std::string_view nickname = NicknameOf(slot);
  if (nickname.empty()) return;

  // Field 1 becomes the sender's own name; the kind part and everything from
  // the second separator on go out as they came.
  const std::string_view kind_part = fields[0];
  const std::string_view rest = piece.substr(
      static_cast<std::size_t>(fields[2].data() - piece.data()) - 1);
  std::string relayed;
  relayed.reserve(kind_part.size() + 1 + nickname.size() + rest.size() + 1);
  relayed.append(kind_part);
  relayed.push_back(protocol::kFieldSeparator);
  relayed.append(nickname);
  relayed.append(rest);
  relayed.push_back(protocol::kMessageEnd);

  view_.Deliver(RoomEvent::Message(nickname, fields[2], /*from_host=*/false));
  chat_.SendToAll(Share(std::move(relayed)));
}

std::size_t ModProtocol::RelayedSize(SlotIndex slot,
                                     std::string_view piece) const {
  const std::vector<std::string_view> fields = protocol::SplitFields(piece);
  switch (protocol::ClassifyPiece(piece)) {
    case protocol::PieceKind::kJoin:
      return fields.size() < 2
                 ? 0
                 : protocol::kEnter.size() + 1 + fields[1].size() + 1;
    case protocol::PieceKind::kChat: {
      // As sent, with field 1 replaced by the sender's name, and the end.
      const std::size_t nickname = NicknameOf(slot).size();
      return fields.size() < 3 || nickname == 0
                 ? 0
                 : piece.size() - fields[1].size() + nickname + 1;
    }
    case protocol::PieceKind::kIgnored:
      return 0;
  }
  return 0;
}

void ModProtocol::SendHostMessage(std::string_view text) {
  const std::string& nickname = server_.MyNickname();
  chat_.SendToAll(
      Share(protocol::BuildMessage(protocol::kMessage, {nickname, text})));
  view_.Deliver(RoomEvent::Message(nickname, text, /*from_host=*/true));
}

void ModProtocol::SendUserList(SlotIndex slot) {
  if (chat_.sockets().State(slot) != SocketState::kConnected) return;
  if (!user_list_.current()) {
    user_list_.Rebuild(BuildUserList(), LastListedSlot());
  }
  chat_.sockets().SendPieces(slot, user_list_.Pieces());
}

SlotIndex ModProtocol::LastListedSlot() const {
  const std::vector<ClientInfo>& clients = chat_.Clients();
  for (auto slot = static_cast<SlotIndex>(clients.size()) - 1; slot > 0;
       --slot) {
    if (InUserList(clients[static_cast<std::size_t>(slot)])) return slot;
  }
  return 0;
}

std::string ModProtocol::BuildUserList() const {
  const std::string head =
      std::string(protocol::kUserList) + protocol::kFieldSeparator;
  const std::string_view tail(&protocol::kMessageEnd, 1);
  const std::string& host = server_.MyNickname();
  std::size_t size = head.size() + host.size() + tail.size();
  for (const ClientInfo& client : chat_.Clients()) {
    if (InUserList(client))
      size +=
          protocol::kLineBreak.size() + names_.Spelling(client.listed).size();
  }
  std::string text;
  text.reserve(size);
  text.append(head);
  text.append(host);
  for (const ClientInfo& client : chat_.Clients()) {
    if (!InUserList(client)) continue;
    text.append(protocol::kLineBreak);
    text.append(names_.Spelling(client.listed));
  }
  text.append(tail);
  return text;
}

void ModProtocol::CloseAsLeaves(const std::vector<SlotIndex>& slots) {
  for (const SlotIndex slot : slots) chat_.sockets().Close(slot);
  for (const SlotIndex slot : slots) HandleClose(slot);
}

void ModProtocol::HandleClose(SlotIndex slot) {
  ClientInfo& client = chat_.Client(slot);
  // Closing the slot takes the record's address.
  if (InUserList(client)) user_list_.Forget();
  chat_.CloseClientSlot(slot);
  // Take what the leave needs and clear the record first, so the slot is
  // clean whoever gets it next.
  const std::string nickname(names_.Spelling(client.listed));
  PresentNames::Ticket listed = client.listed;
  client = ClientInfo();

  chat_.SendToAll(Share(protocol::BuildMessage(protocol::kLeave, {nickname})));
  view_.Deliver(RoomEvent::Left(nickname));
  names_.Release(listed);
}

}  // namespace oxli::host
