/*
 * The tests fix the lowest layer of the text protocol: how a message is built from a kind and
 * fields, and how a received piece is classified, split and tidied. In the tests' notation, "|"
 * stands for the separator byte and "#" for the end byte. Pieces come without the end byte, while
 * built messages carry it. The functions are independent and keep no state.
 */
#include "protocol/wire_format.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/wire_notation.h"

namespace oxli::protocol {
namespace {

using ::oxli::testing::Wire;

// The match is case-sensitive and looks at three characters, but at least one more must follow:
// "CON" is ignored while "CONbob" is a join. The other kinds, such as ENT, LEA and LST, are
// ignored here.
TEST(ClassifyPieceTest, OnlyTheFirstThreeCharactersDecideExactly) {
  const struct {
    std::string piece;
    PieceKind kind;
  } kCases[] = {
      {"", PieceKind::kIgnored},
      {"CON", PieceKind::kIgnored},
      {"MSG", PieceKind::kIgnored},
      {Wire("CON|"), PieceKind::kJoin},
      {Wire("CON|bob"), PieceKind::kJoin},
      {"CONbob", PieceKind::kJoin},
      {Wire("CONNECT|bob"), PieceKind::kJoin},
      {Wire("MSG|"), PieceKind::kChat},
      {Wire("MSG|bob|hi"), PieceKind::kChat},
      {Wire("MSGX|bob|hi"), PieceKind::kChat},
      {Wire("con|bob"), PieceKind::kIgnored},
      {Wire("Msg|bob|hi"), PieceKind::kIgnored},
      {Wire("ENT|bob"), PieceKind::kIgnored},
      {Wire("LEA|bob"), PieceKind::kIgnored},
      {Wire("LST|bob"), PieceKind::kIgnored},
      {Wire(" MSG|bob|hi"), PieceKind::kIgnored},
      {Wire("|MSG|bob"), PieceKind::kIgnored},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ClassifyPiece(c.piece), c.kind) << "piece: " << c.piece;
  }
}

// No field and one empty field give different bytes, "LST#" and "LEA|#". Field content passes
// through unchanged, including outer spaces, line breaks and bytes that are not UTF-8.
TEST(BuildMessageTest, PutsSeparatorBeforeEachFieldAndEndAfterAll) {
  const struct {
    std::string_view kind;
    std::initializer_list<std::string_view> fields;
    std::string message;
  } kCases[] = {
      {"LST", {}, Wire("LST#")},
      {"ENT", {"bob"}, Wire("ENT|bob#")},
      {"LEA", {""}, Wire("LEA|#")},
      {"MSG", {"host", "  hi  "}, Wire("MSG|host|  hi  #")},
      {"MSG", {"", ""}, Wire("MSG||#")},
      {"LST", {"host\r\nbob"}, Wire("LST|host\r\nbob#")},
      {"MSG", {"caf\xE9", "\xE2\x9C\x93"}, Wire("MSG|caf\xE9|\xE2\x9C\x93#")},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(BuildMessage(c.kind, c.fields), c.message);
  }
}

// The number of fields is one more than the number of separators, so an empty piece still gives
// one empty field and the first element is there to read.
TEST(SplitFieldsTest, SplitsAtEverySeparatorKeepingEmptyFields) {
  const struct {
    std::string piece;
    std::vector<std::string_view> fields;
  } kCases[] = {
      {"", {""}},
      {"MSG", {"MSG"}},
      {Wire("MSG|"), {"MSG", ""}},
      {Wire("MSG|bob|hi"), {"MSG", "bob", "hi"}},
      {Wire("MSG||"), {"MSG", "", ""}},
      {Wire("MSG|bob|hi|extra"), {"MSG", "bob", "hi", "extra"}},
      {Wire("|x|"), {"", "x", ""}},
  };
  for (const auto& c : kCases) {
    EXPECT_THAT(SplitFields(c.piece), ::testing::ElementsAreArray(c.fields))
        << "piece: " << c.piece;
  }
}

TEST(SplitFieldsTest, FieldsPointIntoThePiece) {
  const std::string piece = Wire("MSG|bob|hi");
  const std::vector<std::string_view> fields = SplitFields(piece);
  // The count is asserted first because the lines below index into the vector.
  ASSERT_EQ(fields.size(), 3u);
  // "MSG" and its separator take 4 bytes, and "bob" with its own takes 4 more, hence 8 for the
  // last field. The views copy nothing, so the piece must outlive them.
  EXPECT_EQ(fields[1].data(), piece.data() + 4);
  EXPECT_EQ(fields[2].data(), piece.data() + 8);
}

// The bytes are removed, not replaced by blanks as in display text, so the neighbours close up to
// "abc". Other control bytes and line breaks stay.
TEST(RemoveFramingBytesTest, RemovesBothFramingBytesAndNothingElse) {
  const struct {
    std::string text;
    std::string cleaned;
  } kCases[] = {
      {"plain", "plain"},
      {Wire("a|b#c"), "abc"},
      {Wire("|#|#"), ""},
      {Wire(" |x# "), " x "},
      {"\x01\x03\x05\r\n", "\x01\x03\x05\r\n"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(RemoveFramingBytes(c.text), c.cleaned);
  }
}

// Only the space character is trimmed. Tabs and line breaks stay and also shield what lies behind
// them, and a text of spaces alone becomes empty.
TEST(TrimSpacesTest, RemovesOnlyOuterSpaces) {
  const struct {
    std::string_view text;
    std::string_view trimmed;
  } kCases[] = {
      {"", ""},           {"   ", ""},       {"a", "a"},
      {"  a b  ", "a b"}, {" 4800", "4800"}, {"\ta\t", "\ta\t"},
      {" \r\n ", "\r\n"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(TrimSpaces(c.text), c.trimmed) << "text: '" << c.text << "'";
  }
}

}  // namespace
}  // namespace oxli::protocol
