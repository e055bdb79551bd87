// Names the room refuses, on the fake socket component: a refused join
// closes the connection as a leave, whatever else came in the same arrival,
// and an extension client is told why after the answer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/extension.h"
#include "tests/host/room_fixture.h"
#include "tests/support/wire_notation.h"

namespace oxli::testing {
namespace {

TEST_F(RoomTest, RefusedNamesCloseTheConnectionWithTheirReason) {
  const host::SlotIndex ada = Join("ada");
  const struct {
    const char* name;
    std::string nickname;
    protocol::ByeCode code;
  } kCases[] = {
      {"taken apart from case", "ADA", protocol::ByeCode::kNameTaken},
      {"the host's", "Host", protocol::ByeCode::kNameReserved},
      {"a line break", "eve\r\nhost", protocol::ByeCode::kNameInvalid},
      {"a bidirectional override", "eve\xE2\x80\xAE",
       protocol::ByeCode::kNameInvalid},
  };
  for (const auto& c : kCases) {
    for (const bool extension : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (extension ? ", extension" : ""));
      const host::SlotIndex slot = sockets_.Connect();
      Forget();
      // What follows the refused join in the same arrival is not acted on.
      sockets_.Receive(slot, Wire("CON|") + c.nickname +
                                 (extension ? Wire("|oxli/1") : "") +
                                 Wire("#MSG|x|after#CON|fine#"));
      EXPECT_EQ(sockets_.State(slot), host::SocketState::kClosed);
      EXPECT_EQ(sockets_.closed_after_last_byte(slot), extension);
      EXPECT_EQ(sockets_.SentTo(ada), Wire("LEA|#"));
      const std::string& sent = sockets_.SentTo(slot);
      if (extension) {
        const std::size_t bye = sent.find(Wire("#BYE|")) + 1;
        ASSERT_TRUE(sent.starts_with(Wire("OXL|1|")));
        ASSERT_EQ(sent.find(Wire("#"), bye), sent.size() - 1);
        const auto parsed = protocol::ParseBye(
            std::string_view(sent).substr(bye, sent.size() - 1 - bye));
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->code, c.code);
      } else {
        EXPECT_EQ(sent, "");
      }
      EXPECT_EQ(view_.user_list(), (std::vector<std::string>{kHost, "ada"}));
    }
  }
}

// A peer that keeps trying a refused name is noted once a minute, and a name
// that could forge a line is not written into the note.
TEST_F(RoomTest, RefusalsAreNotedOnceAMinutePerAddress) {
  Join("ada", "192.0.2.1");
  const auto notes = [this] {
    std::vector<RoomEvent> notices;
    for (const RoomEvent& event : view_.events()) {
      if (event.kind == RoomEvent::Kind::kNotice) notices.push_back(event);
    }
    return notices;
  };
  Forget();
  Join("ADA", "192.0.2.7");
  Join("ADA", "192.0.2.7");
  Join("Host", "192.0.2.8");
  EXPECT_EQ(notes(),
            (std::vector<RoomEvent>{
                RoomEvent::Notice("Refused the name ADA from 192.0.2.7 "
                                  "(name-taken)."),
                RoomEvent::Notice("Refused the name Host from 192.0.2.8 "
                                  "(name-reserved).")}));
  Forget();
  now_ += std::chrono::seconds(60);
  room_.Sweep();
  Join("eve\r\nhost", "192.0.2.7");
  EXPECT_EQ(notes(), std::vector<RoomEvent>{RoomEvent::Notice(
                         "Refused a name from 192.0.2.7 (name-invalid).")});
}

}  // namespace
}  // namespace oxli::testing
