#include "protocol/extension.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "tests/support/wire_notation.h"

namespace oxli::protocol {
namespace {

using oxli::testing::Wire;

// The largest value has twenty digits, and so do some numbers that no longer fit. Counting digits
// is therefore not enough to detect overflow, and the tables test both sides of this edge.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// A number is plain ASCII digits with no sign, blank or leading zero, and zero itself is a single
// digit. Since a value has one spelling, equal numbers also have equal text. Overflow is refused,
// never wrapped or clamped: 18446744073709551616 gives no value rather than 0.
TEST(WireNumberTest, AcceptsOnlyTheOneSpellingOfEachNumber) {
  const struct {
    std::string text;
    std::optional<std::uint64_t> value;
  } kCases[] = {
      {"0", 0},
      {"7", 7},
      {"1766354400000", 1766354400000},
      {"18446744073709551615", kMax},
      {"18446744073709551616", std::nullopt},   // one past 64 bits
      {"99999999999999999999", std::nullopt},   // 20 digits, too big
      {"184467440737095516150", std::nullopt},  // 21 digits
      {"", std::nullopt},
      {"00", std::nullopt},
      {"07", std::nullopt},
      {"-1", std::nullopt},
      {"+1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1a", std::nullopt},
      {"0x10", std::nullopt},
      {"1.5", std::nullopt},
      {"\xD9\xA1", std::nullopt},  // an Arabic-Indic digit
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ParseWireNumber(c.text), c.value) << "'" << c.text << "'";
  }
}

// Both halves follow the strict number rule, so "05.6" and "5.06" fail for their leading zeros. A
// missing half is refused and does not count as zero. In "5.6.7" there is no single dot that
// leaves a number on both sides.
TEST(ResumePointTest, IsTwoWireNumbersAroundOneDot) {
  const struct {
    std::string text;
    std::optional<ResumePoint> point;
  } kCases[] = {
      {"5.0", ResumePoint{5, 0}},
      {"123.456", ResumePoint{123, 456}},
      {"18446744073709551615.18446744073709551615", ResumePoint{kMax, kMax}},
      {"18446744073709551616.1", std::nullopt},
      {"1.18446744073709551616", std::nullopt},
      {"5", std::nullopt},
      {".5", std::nullopt},
      {"5.", std::nullopt},
      {"5.6.7", std::nullopt},
      {"05.6", std::nullopt},
      {"5.06", std::nullopt},
      {"5,6", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ParseResumePoint(c.text), c.point) << "'" << c.text << "'";
  }
  // A zero second half is still written out, because "5." and "5" would not parse again.
  EXPECT_EQ(FormatResumePoint({kMax, 0}), "18446744073709551615.0");
}

// The kind is decided by its first three letters, so CONNECT joins as well. The extension is on
// only if the field after the name is exactly "oxli/1", and the key=value fields after it are read
// only then. A join with another version is still a valid plain join, not an error.
TEST(JoinRequestTest, ReadsTheFieldsOfACon) {
  using Resume = JoinRequest::Resume;
  const struct {
    const char* name;
    std::string piece;
    // No value means the parser must return nothing. An empty string is different: "CON|" is a
    // join whose name is empty.
    std::optional<std::string> nickname;  // std::nullopt: no request
    // The defaults from here on describe a plain join, so a row states just what its piece adds.
    bool extension = false;
    // Absent and malformed are kept apart: a missing or differently cased key gives kNone, while
    // "resume=12" gives kMalformed and leaves the join itself valid. The first resume field
    // decides, so a good one after a bad one changes nothing.
    Resume resume = Resume::kNone;
    ResumePoint point = {};
    // An absent password and an empty one differ, and the same holds for the invite. The value
    // starts after the first equals sign, so "password=a=b" yields "a=b".
    std::optional<std::string> password = std::nullopt;
    std::optional<std::string> invite = std::nullopt;
  } kCases[] = {
      {"no field", Wire("CON"), std::nullopt},
      {"not a con", Wire("MSG|ada|oxli/1"), std::nullopt},
      {"lower case kind", Wire("con|ada|oxli/1"), std::nullopt},
      {"plain", Wire("CON|ada"), "ada", false},
      {"empty name", Wire("CON|"), "", false},
      {"asks", Wire("CON|ada|oxli/1"), "ada", true},
      {"empty name asks", Wire("CON||oxli/1"), "", true},
      {"longer kind part", Wire("CONNECT|ada|oxli/1"), "ada", true},
      {"other version", Wire("CON|ada|oxli/2"), "ada", false},
      {"other case", Wire("CON|ada|OXLI/1"), "ada", false},
      {"trailing blank", Wire("CON|ada|oxli/1 "), "ada", false},
      {"empty field 2", Wire("CON|ada||resume=1.2"), "ada", false},
      {"fields of a plain join are not read", Wire("CON|ada|x|resume=1.2"),
       "ada", false},
      {"resume",
       Wire("CON|ada|oxli/1|resume=12.34"),
       "ada",
       true,
       Resume::kPoint,
       {12, 34}},
      {"resume from nothing",
       Wire("CON|ada|oxli/1|resume=9.0"),
       "ada",
       true,
       Resume::kPoint,
       {9, 0}},
      {"resume without seq", Wire("CON|ada|oxli/1|resume=12"), "ada", true,
       Resume::kMalformed},
      {"resume empty", Wire("CON|ada|oxli/1|resume="), "ada", true,
       Resume::kMalformed},
      {"resume overflowing",
       Wire("CON|ada|oxli/1|resume=1.99999999999999999999"), "ada", true,
       Resume::kMalformed},
      {"first resume counts",
       Wire("CON|ada|oxli/1|resume=1.2|resume=3.4"),
       "ada",
       true,
       Resume::kPoint,
       {1, 2}},
      {"a bad first resume is not mended",
       Wire("CON|ada|oxli/1|resume=x|resume=3.4"), "ada", true,
       Resume::kMalformed},
      {"name is case-sensitive", Wire("CON|ada|oxli/1|RESUME=1.2"), "ada",
       true},
      {"password and invite",
       Wire("CON|ada|oxli/1|password=a=b|invite="),
       "ada",
       true,
       Resume::kNone,
       {},
       "a=b",
       ""},
      {"unknown and bare fields are ignored",
       Wire("CON|ada|oxli/1|colour=red|resume|invite=x|resume=4.5"),
       "ada",
       true,
       Resume::kPoint,
       {4, 5},
       std::nullopt,
       "x"},
  };
  for (const auto& c : kCases) {
    const std::optional<JoinRequest> request = ParseJoinRequest(c.piece);
    // A mismatch ends the test here, because the checks below read both optionals.
    ASSERT_EQ(request.has_value(), c.nickname.has_value()) << c.name;
    if (!request) continue;
    EXPECT_EQ(request->nickname, *c.nickname) << c.name;
    EXPECT_EQ(request->extension, c.extension) << c.name;
    EXPECT_EQ(request->resume, c.resume) << c.name;
    // The point has a meaning only for a well-formed resume field, so its content is left open in
    // the other states.
    if (c.resume == Resume::kPoint) {
      EXPECT_EQ(request->resume_point, c.point) << c.name;
    }
    EXPECT_EQ(request->password, c.password) << c.name;
    EXPECT_EQ(request->invite, c.invite) << c.name;
  }
}

TEST(ExtensionBuildTest, WritesTheBytesTheDocumentShows) {
  const struct {
    std::string built;
    std::string wire;
  } kCases[] = {
      {BuildJoinRequest("ada", std::nullopt), Wire("CON|ada|oxli/1#")},
      {BuildJoinRequest("ada", ResumePoint{8071, 41}),
       Wire("CON|ada|oxli/1|resume=8071.41#")},
      {BuildJoinRequest("ada", ResumePoint{8071, 41},
                        {.password = "pa=ss", .invite = "tok"}),
       Wire("CON|ada|oxli/1|resume=8071.41|password=pa=ss|invite=tok#")},
      // A framing byte would end the field, or the message, early.
      {BuildJoinRequest("ada", std::nullopt,
                        {.password = "a\x02"
                                     "b\x04"
                                     "c"}),
       Wire("CON|ada|oxli/1|password=abc#")},
      {BuildJoinRequest("ada", std::nullopt, {.invite = ""}),
       Wire("CON|ada|oxli/1|invite=#")},
      {BuildOffer(8071,
                  {kFeatureSeq, kFeatureTime, kFeatureHistory, kFeatureBye}),
       Wire("OXL|1|8071|seq time history bye#")},
      {BuildOffer(1, {}), Wire("OXL|1|1|#")},
      {BuildOffer(8071, {kFeatureSeq}, Retention{200, 0}),
       Wire("OXL|1|8071|seq|keep=200#")},
      {BuildOffer(8071, {kFeatureSeq}, Retention{100000, 30}),
       Wire("OXL|1|8071|seq|keep=100000|days=30#")},
      {BuildOffer(8071, {kFeatureSeq}, Retention{std::nullopt, 0}),
       Wire("OXL|1|8071|seq|keep=all#")},
      {BuildOffer(8071, {kFeatureSeq}, Retention{0, 0}),
       Wire("OXL|1|8071|seq|keep=0#")},
      {BuildSequence(42, 1766354400000), Wire("SEQ|42|1766354400000#")},
      {BuildNumberedEvent(3, 5, Wire("MSG|ada|hi#")),
       Wire("SEQ|3|5#MSG|ada|hi#")},
      {BuildHistoryStart(0), Wire("HIS|0#")},
      {BuildHistoryStart(200), Wire("HIS|200#")},
      {BuildHistoryLost(), Wire("HIS|0|lost#")},
      {BuildHistoryEnd(), Wire("NOW#")},
      {BuildBye(ByeCode::kNameTaken, "The name is taken."),
       Wire("BYE|name-taken|The name is taken.#")},
      {BuildBye(ByeCode::kKicked,
                "a\x02"
                "b\x04"
                "c"),
       Wire("BYE|kicked|abc#")},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.built, c.wire);
}

// The table runs both ways, so a code whose two directions disagree fails. A new code needs a row
// here to be covered.
TEST(ByeCodeTest, EachCodeHasItsWireNameBothWays) {
  const struct {
    ByeCode code;
    const char* wire;
  } kCases[] = {
      {ByeCode::kKicked, "kicked"},
      {ByeCode::kBanned, "banned"},
      {ByeCode::kNameTaken, "name-taken"},
      {ByeCode::kNameReserved, "name-reserved"},
      {ByeCode::kNameInvalid, "name-invalid"},
      {ByeCode::kFull, "full"},
      {ByeCode::kAddressLimit, "address-limit"},
      {ByeCode::kJoinTimeout, "join-timeout"},
      {ByeCode::kMessageTooLong, "message-too-long"},
      {ByeCode::kShutdown, "shutdown"},
      {ByeCode::kPassword, "password"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ByeCodeWire(c.code), c.wire);
    EXPECT_EQ(ParseByeCode(c.wire), c.code) << c.wire;
  }
  // Matching is case-sensitive, and an unknown word gives no code instead of a default one.
  EXPECT_EQ(ParseByeCode("Kicked"), std::nullopt);
  EXPECT_EQ(ParseByeCode(""), std::nullopt);
}

// Version, epoch and feature list must all be present, though the list may be empty: "OXL|1|8071|"
// parses and "OXL|1|8071" does not. Further fields are ignored. Unlike CON, the kind must match as
// a whole, so OXLX is refused.
TEST(OfferParseTest, NeedsItsThreeFieldsAsNumbersAndAList) {
  const struct {
    std::string piece;
    bool parsed;
    std::uint64_t epoch = 0;
    std::string features = {};
  } kCases[] = {
      {Wire("OXL|1|8071|seq time history bye"), true, 8071,
       "seq time history bye"},
      {Wire("OXL|1|8071|"), true, 8071, ""},
      {Wire("OXL|1|8071|seq|later"), true, 8071, "seq"},
      {Wire("OXL|1|8071"), false},
      {Wire("OXL|1|x|seq"), false},
      {Wire("OXL|one|1|seq"), false},
      {Wire("OXLX|1|1|seq"), false},
      {Wire("oxl|1|1|seq"), false},
      {Wire("OXL"), false},
  };
  for (const auto& c : kCases) {
    const std::optional<Offer> offer = ParseOffer(c.piece);
    ASSERT_EQ(offer.has_value(), c.parsed) << c.piece;
    if (!offer) continue;
    // The parsed rows all carry version 1, so the table has no column for it.
    EXPECT_EQ(offer->version, 1u);
    EXPECT_EQ(offer->epoch, c.epoch);
    EXPECT_EQ(offer->features, c.features);
  }
}

// What the room keeps rides after FEATURES; an earlier host sends nothing
// there, and a field that says nothing leaves the offer whole.
TEST(OfferParseTest, ReadsWhatTheRoomKeepsWhenItSays) {
  const struct {
    std::string piece;
    std::optional<Retention> retention;
  } kCases[] = {
      {Wire("OXL|1|8|seq"), std::nullopt},
      {Wire("OXL|1|8|seq|keep=200"), Retention{200, 0}},
      {Wire("OXL|1|8|seq|keep=0"), Retention{0, 0}},
      {Wire("OXL|1|8|seq|keep=all|days=30"), Retention{std::nullopt, 30}},
      {Wire("OXL|1|8|seq|days=30|later=1|keep=5"), Retention{5, 30}},
      {Wire("OXL|1|8|seq|keep=5|keep=6"), Retention{5, 0}},
      {Wire("OXL|1|8|seq|days=30"), std::nullopt},
      {Wire("OXL|1|8|seq|keep=-1"), std::nullopt},
      {Wire("OXL|1|8|seq|keep=05"), std::nullopt},
      {Wire("OXL|1|8|seq|keep=5|days=x"), std::nullopt},
      {Wire("OXL|1|8|seq|keep"), std::nullopt},
  };
  for (const auto& c : kCases) {
    const std::optional<Offer> offer = ParseOffer(c.piece);
    ASSERT_TRUE(offer) << c.piece;
    EXPECT_EQ(offer->features, "seq") << c.piece;
    EXPECT_EQ(offer->retention, c.retention) << c.piece;
  }
}

// Features are words between spaces, so "his" is not found inside "history", and "seq" is not
// found in "seqtime". A double space does no harm, and an empty feature name never counts as
// present.
TEST(HasFeatureTest, MatchesWholeWordsOnly) {
  const struct {
    std::string features;
    std::string feature;
    bool has;
  } kCases[] = {
      {"seq time history bye", "seq", true},
      {"seq time history bye", "bye", true},
      {"seq time history bye", "his", false},
      {"seqtime", "seq", false},
      {"seq  time", "time", true},
      {"", "seq", false},
      {"seq", "", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(HasFeature(c.features, c.feature), c.has)
        << "'" << c.feature << "' in '" << c.features << "'";
  }
}

// The number comes first and the milliseconds second. A later field is ignored, but neither of the
// two may be missing or empty.
TEST(SequenceParseTest, NeedsTwoWireNumbers) {
  EXPECT_EQ(ParseSequence(Wire("SEQ|42|1766354400000"))->seq, 42u);
  EXPECT_EQ(ParseSequence(Wire("SEQ|42|1766354400000"))->ms, 1766354400000u);
  EXPECT_EQ(ParseSequence(Wire("SEQ|1|2|later"))->ms, 2u);
  // These fail in turn for a missing time, an empty time, an empty number, a sign, a time one past
  // 64 bits, a longer kind and a bare kind.
  for (const std::string& piece :
       {Wire("SEQ|42"), Wire("SEQ|42|"), Wire("SEQ||1"), Wire("SEQ|-1|1"),
        Wire("SEQ|1|18446744073709551616"), Wire("SEQS|1|1"), Wire("SEQ")}) {
    EXPECT_EQ(ParseSequence(piece).has_value(), false) << piece;
  }
}

// The word "lost" is accepted only with a count of 0, since lost history with five entries would
// contradict itself. Another word in that place is ignored: "HIS|3|other" is a normal start with
// three entries.
TEST(HistoryParseTest, ReadsACountOrTheLostAnswerAndTheEnd) {
  const struct {
    std::string piece;
    bool parsed;
    std::uint64_t count = 0;
    bool lost = false;
  } kCases[] = {
      {Wire("HIS|0"), true, 0, false},
      {Wire("HIS|200"), true, 200, false},
      {Wire("HIS|0|lost"), true, 0, true},
      {Wire("HIS|3|other"), true, 3, false},
      {Wire("HIS|5|lost"), false},
      {Wire("HIS|x"), false},
      {Wire("HIS|"), false},
      {Wire("HIS"), false},
      {Wire("HISTORY|1"), false},
  };
  for (const auto& c : kCases) {
    const std::optional<HistoryStart> start = ParseHistoryStart(c.piece);
    ASSERT_EQ(start.has_value(), c.parsed) << c.piece;
    if (!start) continue;
    EXPECT_EQ(start->count, c.count) << c.piece;
    EXPECT_EQ(start->lost, c.lost) << c.piece;
  }
  // The end mark is recognised by its whole first field, so an added field is fine and an added
  // letter is not.
  EXPECT_TRUE(IsHistoryEnd(Wire("NOW")));
  EXPECT_TRUE(IsHistoryEnd(Wire("NOW|later")));
  EXPECT_FALSE(IsHistoryEnd(Wire("NOWX")));
  EXPECT_FALSE(IsHistoryEnd(Wire("now")));
  EXPECT_FALSE(IsHistoryEnd(""));
}

TEST(ByeParseTest, KeepsAnUnknownCodeAsWritten) {
  // The views point into the piece, which must outlive them.
  const std::string kicked_piece = Wire("BYE|kicked|Out you go.");
  const std::optional<Bye> kicked = ParseBye(kicked_piece);
  ASSERT_TRUE(kicked.has_value());
  EXPECT_EQ(kicked->code, ByeCode::kKicked);
  EXPECT_EQ(kicked->text, "Out you go.");

  // An unknown code does not make the parse fail. The optional code stays empty while code_wire
  // keeps the word, so a caller can still act on the goodbye and show its text.
  const std::string unknown_piece = Wire("BYE|gone-fishing|Later.");
  const std::optional<Bye> unknown = ParseBye(unknown_piece);
  ASSERT_TRUE(unknown.has_value());
  EXPECT_EQ(unknown->code, std::nullopt);
  EXPECT_EQ(unknown->code_wire, "gone-fishing");

  // The text may be missing and then reads as empty, but the code field is required, as the bare
  // BYE below shows.
  const std::string bare_piece = Wire("BYE|banned");
  const std::optional<Bye> bare = ParseBye(bare_piece);
  ASSERT_TRUE(bare.has_value());
  EXPECT_EQ(bare->code, ByeCode::kBanned);
  EXPECT_EQ(bare->text, "");

  // Temporary pieces are fine here because only has_value is asked and no view into them is read.
  EXPECT_FALSE(ParseBye(Wire("BYE")).has_value());
  EXPECT_FALSE(ParseBye(Wire("BYES|kicked|x")).has_value());
}

}  // namespace
}  // namespace oxli::protocol
