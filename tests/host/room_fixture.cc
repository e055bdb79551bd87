#include "tests/host/room_fixture.h"

#include "tests/support/wire_notation.h"

namespace oxli::ui {

void PrintTo(const RoomEvent& event, std::ostream* out) {
  static constexpr const char* kKinds[] = {
      "Connected", "Joined", "Left", "Said", "ListAdd", "ListRemove"};
  *out << kKinds[static_cast<int>(event.kind)] << "(\"" << event.nickname
       << "\", \"" << event.text << "\"" << (event.from_host ? ", host" : "")
       << ")";
}

}  // namespace oxli::ui

namespace oxli::testing {

using Kind = ui::RoomEvent::Kind;

ui::RoomEvent Connected(std::string_view remote_ip) {
  return {Kind::kConnected, {}, std::string(remote_ip)};
}
ui::RoomEvent Joined(std::string_view nickname) {
  return {Kind::kJoined, std::string(nickname), {}};
}
ui::RoomEvent Left(std::string_view nickname) {
  return {Kind::kLeft, std::string(nickname), {}};
}
ui::RoomEvent Said(std::string_view nickname, std::string_view text,
                   bool from_host) {
  return {Kind::kMessage, std::string(nickname), std::string(text), from_host};
}
ui::RoomEvent ListAdd(std::string_view name) {
  return {Kind::kUserListAdd, std::string(name), {}};
}
ui::RoomEvent ListRemove(std::string_view name) {
  return {Kind::kUserListRemove, std::string(name), {}};
}

ui::RoomEvent Notice(std::string_view text) {
  return {Kind::kNotice, {}, std::string(text)};
}

RoomTest::RoomTest(host::RoomLimits limits)
    : room_(sockets_, view_, limits, [this] { return now_; }) {
  sockets_.SetEvents(room_);
  if (room_.Start(4800, kHost)) ADD_FAILURE() << "the fake refused to listen";
  view_.user_list() = {kHost};
}

host::SlotIndex RoomTest::Join(std::string_view nickname) {
  const host::SlotIndex slot = sockets_.Connect();
  EXPECT_GT(slot, 0);
  sockets_.Receive(slot, Wire("CON|") + std::string(nickname) + Wire("#"));
  return slot;
}

void RoomTest::Forget() {
  sockets_.ClearSent();
  view_.Clear();
}

}  // namespace oxli::testing
