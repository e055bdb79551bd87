#include "ui/console_view.h"

#include <gtest/gtest.h>

#include <sstream>

namespace oxli::ui {
namespace {

TEST(ConsoleViewTest, HoldsLinesBackUntilTheStartLineIsWritten) {
  std::ostringstream out;
  ConsoleView view(out);
  view.SetMyNickname("host");
  host::RoomView& room_view = view;
  room_view.Deliver(host::RoomEvent::Connected("192.0.2.7"));
  room_view.Deliver(host::RoomEvent::UserListAdd("alice"));
  room_view.Deliver(host::RoomEvent::Joined("alice"));
  EXPECT_EQ(out.str(), "");

  view.Open({{"> Server started on local IP (192.0.2.1:4800).", colours::kGreen,
              false}});
  EXPECT_EQ(out.str(),
            "> Server started on local IP (192.0.2.1:4800).\n"
            "> 192.0.2.7 connected!\n"
            "alice has joined the room.\n");

  out.str("");
  room_view.Deliver(host::RoomEvent::Message("alice", "hi\r\nthere", false));
  room_view.Deliver(host::RoomEvent::Message("host", "  mine  ", true));
  room_view.Deliver(host::RoomEvent::UserListRemove("alice"));
  room_view.Deliver(host::RoomEvent::Left(""));
  EXPECT_EQ(out.str(),
            "alice: hi  there\n"
            "host:   mine  \n"
            " has left the room.\n");
}

}  // namespace
}  // namespace oxli::ui
