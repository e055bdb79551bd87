/*
 * Feeds room events to a ConsoleView through its host::RoomView base and compares the text
 * gathered by its line callback, first without timestamps and then with them. Both tests deliver
 * events before Open, so lines are held back, then open the view and deliver more. The callback
 * adds the line end itself, because the view hands over bare lines.
 */
#include "ui/console_view.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "ui/timestamp.h"

namespace oxli::ui {
namespace {

TEST(ConsoleViewTest, HoldsLinesBackUntilTheStartLineIsWritten) {
  std::string out;
  ConsoleView view([&out](std::string line) { out += line + "\n"; });
  view.SetMyNickname("host");
  // ConsoleView overrides Deliver privately, so events have to go in through the base interface.
  host::RoomView& room_view = view;
  room_view.Deliver(host::RoomEvent::Connected("192.0.2.7"));
  // A user list change has no transcript line, so it leaves no trace in the text that Open
  // releases.
  room_view.Deliver(host::RoomEvent::UserListAdd("alice"));
  room_view.Deliver(host::RoomEvent::Joined("alice"));
  EXPECT_EQ(out, "");

  view.Open({{"> Server started on local IP (192.0.2.1:4800).", colours::kGreen,
              false}});
  EXPECT_EQ(out,
            "> Server started on local IP (192.0.2.1:4800).\n"
            "> 192.0.2.7 connected!\n"
            "alice has joined the room.\n");

  out.clear();
  // CR and LF each turn into a space, hence the two spaces in "hi  there".
  room_view.Deliver(host::RoomEvent::Message("alice", "hi\r\nthere", false));
  room_view.Deliver(host::RoomEvent::Message("host", "  mine  ", true));
  room_view.Deliver(host::RoomEvent::UserListRemove("alice"));
  room_view.Deliver(host::RoomEvent::Left(""));
  EXPECT_EQ(out,
            "alice: hi  there\n"
            "host:   mine  \n"
            " has left the room.\n");
}

// Each line carries the time it came, held back or not.
TEST(ConsoleViewTest, TimestampsGiveEachLineTheTimeItCame) {
  std::string out;
  ConsoleView view([&out](std::string line) { out += line + "\n"; });
  view.SetMyNickname("host");
  auto now = std::chrono::system_clock::time_point(std::chrono::hours(1000));
  view.SetTimestamps([&now] { return now; });
  const std::string early = Iso8601LocalTime(now);
  host::RoomView& room_view = view;
  room_view.Deliver(host::RoomEvent::Connected("192.0.2.7"));

  // The clock captured now by reference, so this moves the time of later lines only; the held-back
  // line was stamped on arrival.
  now += std::chrono::seconds(5);
  const std::string late = Iso8601LocalTime(now);
  view.Open({{"> started", colours::kGreen, false}});
  room_view.Deliver(host::RoomEvent::Message("alice", "hi", false));
  EXPECT_EQ(out, late + " > started\n" + early + " > 192.0.2.7 connected!\n" +
                     late + " alice: hi\n");
}

}  // namespace
}  // namespace oxli::ui
