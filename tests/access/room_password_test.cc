/*
 * Tests reading a room password from a file and matching attempts against it. ReadPasswordFile
 * gives either a RoomPassword or an error text, and the first two tests cover both outcomes. The
 * others build a RoomPassword with FromText, to check that matching is exact and that the object's
 * bytes do not reveal the text.
 */
#include "host/access/room_password.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/scratch_directory.h"

namespace oxli::host::access {
namespace {

using namespace std::string_literals;
using ::testing::HasSubstr;

TEST(RoomPasswordTest, TakesTheFirstLineOfItsFile) {
  struct Case {
    const char* name;
    std::string file;
    // Empty: the file is refused.
    std::string password;
    std::string error;
  };
  // A row with an empty error expects success. The s suffix on the NUL row keeps the bytes after
  // \0, which conversion from a plain literal would cut off. Only the line end is removed: spaces
  // stay part of the password.
  const Case cases[] = {
      {"a line and its end", "s3cret pass\n", "s3cret pass", ""},
      {"no line end", "s3cret", "s3cret", ""},
      {"a CRLF line end", "s3cret\r\n", "s3cret", ""},
      {"later lines", "first\nsecond\n", "first", ""},
      {"spaces kept", " padded \n", " padded ", ""},
      {"UTF-8 and a NUL", "p\xc3\xa4ss\0word\n"s, "p\xc3\xa4ss\0word"s, ""},
      {"an empty file", "", "", "is empty"},
      {"an empty first line", "\nsecond\n", "", "is empty"},
      {"only a CR", "\r\n", "", "is empty"},
      {"a line too long", std::string(5000, 'x'), "", "too long"},
  };
  for (const Case& c : cases) {
    const testing::ScratchDirectory directory;
    const ReadPassword read =
        ReadPasswordFile(directory.Write("password", c.file));
    if (c.error.empty()) {
      // This must be an ASSERT, because the next line dereferences the optional.
      ASSERT_TRUE(read.password.has_value()) << c.name << ": " << read.error;
      EXPECT_TRUE(read.password->Matches(c.password)) << c.name;
    } else {
      EXPECT_FALSE(read.password.has_value()) << c.name;
      EXPECT_THAT(read.error, HasSubstr(c.error)) << c.name;
    }
  }
}

TEST(RoomPasswordTest, SaysWhenTheFileCannotBeRead) {
  const testing::ScratchDirectory directory;
  const ReadPassword read = ReadPasswordFile(directory.path() / "missing");
  EXPECT_FALSE(read.password.has_value());
  EXPECT_THAT(read.error, HasSubstr("cannot read the password file"));
  EXPECT_THAT(read.error, HasSubstr("No such file"));
}

TEST(RoomPasswordTest, AdmitsOnlyTheExactPassword) {
  const RoomPassword password = RoomPassword::FromText("s3cret");
  EXPECT_TRUE(password.Matches("s3cret"));
  // The attempts differ by case, by a missing character or by one extra at the end. The last is
  // seven bytes long thanks to its s suffix; without it, the NUL would be lost and the attempt
  // would equal the password.
  for (const std::string& attempt :
       {""s, "S3cret"s, "s3cre"s, "s3cret "s, "s3cret\r"s, "s3cret\0"s}) {
    EXPECT_FALSE(password.Matches(attempt)) << attempt;
  }
}

TEST(RoomPasswordTest, KeepsNeitherThePasswordNorAnUnsaltedHash) {
  const RoomPassword first = RoomPassword::FromText("visible-password");
  const RoomPassword second = RoomPassword::FromText("visible-password");
  // Copies the object's own memory, with sizeof as the length so that zero bytes do not end it
  // early. Data held through a pointer would not show up here, so the search covers only what
  // RoomPassword stores inline.
  const std::string first_bytes(reinterpret_cast<const char*>(&first),
                                sizeof first);
  const std::string second_bytes(reinterpret_cast<const char*>(&second),
                                 sizeof second);
  EXPECT_EQ(first_bytes.find("visible"), std::string::npos);
  // Fresh salts: the same password hashes differently.
  EXPECT_NE(first_bytes, second_bytes);
  // Different bytes must still verify the same password.
  EXPECT_TRUE(second.Matches("visible-password"));
}

}  // namespace
}  // namespace oxli::host::access
