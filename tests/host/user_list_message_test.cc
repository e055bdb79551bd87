#include "host/room/user_list_message.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/wire_notation.h"

namespace oxli::testing {
namespace {

std::string Joined(const host::UserListMessage& message) {
  std::string bytes;
  for (const host::SharedSlice& piece : message.Pieces()) {
    bytes.append(piece.bytes);
  }
  return bytes;
}

// Long enough that the list outgrows one of the blocks it is kept in.
TEST(UserListMessageTest, ListLongerThanABlockArrivesWholeAndInOrder) {
  host::UserListMessage message;
  std::string expected = Wire("LST|host");
  message.Rebuild(expected + Wire("#"), 0);
  for (host::SlotIndex slot = 1; slot <= 300; ++slot) {
    const std::string name(1000, static_cast<char>('a' + slot % 26));
    message.Listed(slot, name);
    expected += "\r\n" + name;
  }
  ASSERT_TRUE(message.current());
  EXPECT_GT(message.Pieces().size(), 2U);
  EXPECT_EQ(Joined(message), expected + Wire("#"));
}

// A name at or below the highest listed slot does not go at the end: a
// client in the last listed slot joining again is as much a change as one
// below it.
TEST(UserListMessageTest, ANameAtOrBelowTheLastListedOneNeedsARebuild) {
  for (const host::SlotIndex slot : {1, 2}) {
    SCOPED_TRACE(slot);
    host::UserListMessage message;
    message.Rebuild(Wire("LST|host\r\nbob#"), 2);
    message.Listed(slot, "ada");
    EXPECT_FALSE(message.current());
    message.Rebuild(Wire("LST|host\r\nada\r\nbob#"), 2);
    EXPECT_EQ(Joined(message), Wire("LST|host\r\nada\r\nbob#"));
  }
}

}  // namespace
}  // namespace oxli::testing
