/*
 * The tests check that a byte stream cut at arbitrary places is put back together into pieces. The
 * reassembler keeps the unfinished tail between calls and passes a piece to the callback, without
 * its end byte, when that byte arrives. A message that grows past its limit makes the call report
 * overflow. FeedUntil also lets the callback stop early and tells how much of the chunk was used.
 * The tests go from fixed chunk tables through the limit to random cuts, which are compared with a
 * second splitter.
 */
#include "protocol/reassembler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "tests/support/wire_notation.h"

namespace oxli::protocol {
namespace {

using ::oxli::testing::Wire;
using ::testing::ElementsAreArray;

// What one Feed did.
struct Fed {
  Reassembler::Status status;
  // Owned copies, so the pieces can be compared after the call no matter how long the callback's
  // views stay valid.
  std::vector<std::string> pieces;
};

// Feeds one chunk and collects the result. The reassembler is passed by reference because its
// unfinished tail must carry over to the next call.
Fed FeedOne(Reassembler& reassembler, std::string_view chunk) {
  Fed fed;
  fed.status = reassembler.Feed(chunk, [&fed](std::string_view piece) {
    fed.pieces.emplace_back(piece);
  });
  return fed;
}

// A row is a conversation with one reassembler: its steps run in order, and a later step depends
// on the bytes left by earlier ones. Two end bytes in a row give an empty piece, which is reported
// and not skipped.
TEST(ReassemblerTest, HandsOutEachPieceOnceWhenItsEndArrives) {
  struct Step {
    std::string chunk;
    std::vector<std::string> completed;
  };
  const struct {
    const char* name;
    std::vector<Step> steps;
    // The bytes held after the last step: "abc" and "de" around one end byte leave 2.
    std::size_t unfinished_after;
  } kCases[] = {
      {"one message", {{Wire("CON|a#"), {Wire("CON|a")}}}, 0},
      {"two messages in one chunk",
       {{Wire("CON|a#MSG|a|hi#"), {Wire("CON|a"), Wire("MSG|a|hi")}}},
       0},
      {"message over two chunks",
       {{Wire("MSG|a|"), {}}, {Wire("hi#"), {Wire("MSG|a|hi")}}},
       0},
      {"chunk ends inside the second message",
       {{Wire("CON|a#MS"), {Wire("CON|a")}},
        {Wire("G|a|hi#"), {Wire("MSG|a|hi")}}},
       0},
      {"byte by byte", {{"A", {}}, {"B", {}}, {Wire("#"), {"AB"}}}, 0},
      {"end byte alone", {{"abc", {}}, {Wire("#"), {"abc"}}}, 0},
      {"empty chunk between", {{"ab", {}}, {"", {}}, {Wire("c#"), {"abc"}}}, 0},
      {"two ends in a row", {{Wire("a##"), {"a", ""}}}, 0},
      {"only ends", {{Wire("###"), {"", "", ""}}}, 0},
      {"unfinished tail stays", {{Wire("abc#de"), {"abc"}}}, 2},
      {"completion then more", {{"ab", {}}, {Wire("#cd#e"), {"ab", "cd"}}}, 1},
      {"nul and high bytes are data",
       {{std::string("a\0b\xFF", 4), {}},
        {Wire("#"), {std::string("a\0b\xFF", 4)}}},
       0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Reassembler reassembler;
    for (const Step& step : c.steps) {
      const Fed fed = FeedOne(reassembler, step.chunk);
      EXPECT_EQ(fed.status, Reassembler::Status::kOk);
      // The pieces are compared after each step, so one that comes a chunk too early or too late
      // fails even if the total is right.
      EXPECT_THAT(fed.pieces, ElementsAreArray(step.completed));
    }
    EXPECT_EQ(reassembler.unfinished_size(), c.unfinished_after);
  }
}

// The limit applies to the message without its end byte, and reaching it exactly is fine. The same
// sizes are run whole and in chunks, because a message that lies complete in one chunk must obey
// the same bound as one collected over many calls.
TEST(ReassemblerTest, BoundsAnUnfinishedMessageAtItsLimitHoweverItIsCut) {
  constexpr std::size_t kLimit = limits::kMaxUnfinishedMessage;
  const struct {
    const char* name;
    std::size_t message_size;
    std::size_t chunk_size;  // 0: the whole stream in one chunk
    bool terminated;
    Reassembler::Status status;
  } kCases[] = {
      {"at the limit in one chunk", kLimit, 0, true, Reassembler::Status::kOk},
      {"past the limit in one chunk", kLimit + 1, 0, true,
       Reassembler::Status::kOverflow},
      {"at the limit in many chunks", kLimit, 1000, true,
       Reassembler::Status::kOk},
      {"past the limit in many chunks", kLimit + 1, 1000, true,
       Reassembler::Status::kOverflow},
      {"at the limit, end byte in a chunk of its own", kLimit, kLimit, true,
       Reassembler::Status::kOk},
      {"past the limit by the last byte before the end", kLimit + 1, kLimit,
       true, Reassembler::Status::kOverflow},
      {"at the limit, still unfinished", kLimit, 4096, false,
       Reassembler::Status::kOk},
      {"past the limit, still unfinished", kLimit + 1, 4096, false,
       Reassembler::Status::kOverflow},
      {"past the limit, unfinished in one chunk", kLimit + 1, 0, false,
       Reassembler::Status::kOverflow},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A message before the long one is handed out whatever follows.
    const std::string first = Wire("CON|a");
    std::string message(c.message_size, 'x');
    if (c.terminated) message += Wire("#");
    // Chunks are cut from the start of the long message; with no chunk size
    // the first message comes in the same chunk.
    std::string stream = message;
    Reassembler reassembler;
    std::vector<std::string> pieces;
    if (c.chunk_size == 0) {
      // The chunk is now longer than the limit: "CON|a" and its end byte add 6 bytes, and the last
      // end byte one more, so kLimit + 7 in all. It must still pass in the first row, since the
      // bound is per message and not per chunk.
      stream = first + Wire("#") + message;
    } else {
      // Feeding the first message alone makes the cuts fall at multiples of chunk_size within the
      // long one. With both sizes at kLimit, the second chunk is then just the end byte.
      pieces = FeedOne(reassembler, first + Wire("#")).pieces;
    }
    const std::size_t chunk_size =
        c.chunk_size == 0 ? stream.size() : c.chunk_size;
    Reassembler::Status status = Reassembler::Status::kOk;
    // The loop ends at the first overflow, so nothing is fed to a reassembler that has reported
    // one.
    for (std::size_t at = 0;
         at < stream.size() && status == Reassembler::Status::kOk;
         at += chunk_size) {
      // The last chunk may be shorter, since substr clamps the length to what is left.
      Fed fed =
          FeedOne(reassembler, std::string_view(stream).substr(at, chunk_size));
      status = fed.status;
      pieces.insert(pieces.end(), fed.pieces.begin(), fed.pieces.end());
    }
    EXPECT_EQ(status, c.status);
    // Calling front on an empty vector is undefined, so the test must stop here if even the first
    // message is missing.
    ASSERT_FALSE(pieces.empty());
    EXPECT_EQ(pieces.front(), first);
    // Two pieces mean the long message came out after the short one. That needs both its end byte
    // and a size within the limit.
    const bool long_one_out = pieces.size() == 2;
    EXPECT_EQ(long_one_out,
              c.terminated && c.status == Reassembler::Status::kOk);
    if (long_one_out) {
      EXPECT_EQ(pieces.back().size(), c.message_size);
    }
  }
}

// Any way of cutting a stream into chunks gives the pieces that splitting the
// whole stream at every end byte gives, and leaves the same unfinished tail.
TEST(ReassemblerTest, AnyChunkingGivesThePiecesOfTheWholeStream) {
  constexpr int kStreams = 300;
  // The fixed seed repeats the same streams on the next run with the same library, so the stream
  // number in a failure trace can be found again.
  std::mt19937 random(20240607);
  // End and separator bytes come often, so pieces are short and many.
  const std::string alphabet = Wire("#|#|") + "CONMSGab\r\n\x80\xFF";
  for (int stream_number = 0; stream_number < kStreams; ++stream_number) {
    // Lengths from 0 to 2000 include the empty stream and stay well below the limit, so the status
    // must remain kOk throughout.
    std::string stream(
        std::uniform_int_distribution<std::size_t>(0, 2000)(random), '\0');
    for (char& byte : stream) {
      byte = alphabet[std::uniform_int_distribution<std::size_t>(
          0, alphabet.size() - 1)(random)];
    }
    // The expected pieces come from another splitter that gets the whole stream at once, so they
    // do not depend on the code under test.
    std::vector<std::string> expected;
    oxli::testing::WireSplitter whole;
    whole.Feed(stream,
               [&expected](std::string piece) { expected.push_back(piece); });

    std::vector<std::size_t> cuts(
        std::uniform_int_distribution<std::size_t>(0, 40)(random));
    for (std::size_t& cut : cuts) {
      cut =
          std::uniform_int_distribution<std::size_t>(0, stream.size())(random);
    }
    // Both ends are added so that the chunks cover the whole stream, and sorting turns neighbours
    // into chunk bounds. For ten bytes with cuts 3 and 3, the list is 0, 3, 3, 10 and the chunks
    // have 3, 0 and 7 bytes. Equal cuts thus test empty chunks as well.
    cuts.push_back(0);
    cuts.push_back(stream.size());
    std::sort(cuts.begin(), cuts.end());

    SCOPED_TRACE(::testing::Message() << "stream " << stream_number);
    Reassembler reassembler;
    std::vector<std::string> pieces;
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
      Fed fed = FeedOne(reassembler, std::string_view(stream).substr(
                                         cuts[i], cuts[i + 1] - cuts[i]));
      ASSERT_EQ(fed.status, Reassembler::Status::kOk);
      pieces.insert(pieces.end(), fed.pieces.begin(), fed.pieces.end());
    }
    ASSERT_EQ(pieces, expected);
    // Pieces alone would not show a lost or doubled tail, so the held byte count is compared too.
    ASSERT_EQ(reassembler.unfinished_size(), whole.unfinished().size());
  }
}

// The long message must leave nothing behind: only the 4 bytes of "tail" count as unfinished, and
// the next piece must be "tail" alone.
TEST(ReassemblerTest, ForgetsALongMessageOnceItIsHandedOut) {
  Reassembler reassembler;
  ASSERT_EQ(FeedOne(reassembler, std::string(50000, 'x')).status,
            Reassembler::Status::kOk);
  const Fed fed = FeedOne(reassembler, Wire("#tail"));
  ASSERT_THAT(fed.pieces, ::testing::SizeIs(1));
  EXPECT_EQ(fed.pieces[0], std::string(50000, 'x'));
  EXPECT_EQ(reassembler.unfinished_size(), 4u);
  EXPECT_THAT(FeedOne(reassembler, Wire("#")).pieces,
              ElementsAreArray({"tail"}));
}

// Stopping after any piece and feeding the rest later, from where FeedUntil
// says it stopped, gives the pieces an uninterrupted feed gives.
TEST(ReassemblerTest, StoppingAfterAnyPieceLosesAndRepeatsNothing) {
  // These bytes are already held when the chunk arrives, so the first piece spans two calls.
  const std::string head = Wire("MSG|a|o");
  // The chunk completes three pieces, the last one empty because of the doubled end byte, and
  // leaves "MSG|a|thr" open.
  const std::string chunk = Wire("ne#MSG|a|two##MSG|a|thr");
  const std::vector<std::string> expected = {Wire("MSG|a|one"),
                                             Wire("MSG|a|two"), ""};
  for (std::size_t stop_after = 1; stop_after <= expected.size();
       ++stop_after) {
    SCOPED_TRACE(stop_after);
    Reassembler reassembler;
    FeedOne(reassembler, head);
    std::vector<std::string> pieces;
    const Reassembler::Fed fed =
        reassembler.FeedUntil(chunk, [&](std::string_view piece) {
          pieces.emplace_back(piece);
          // Returning false stops the feed after the current piece. The piece is stored first, so
          // with stop_after at 1 the first call already stops.
          return pieces.size() < stop_after;
        });
    EXPECT_EQ(fed.status, Reassembler::Status::kOk);
    EXPECT_EQ(pieces.size(), stop_after);
    // The consumed count refers to this chunk and leaves out the bytes held from before, but
    // includes the end byte of the last piece. After the first piece it is 3, for "ne" and its end
    // byte. With 2, the rest would begin with that end byte and give an extra empty piece.
    const Fed rest =
        FeedOne(reassembler, std::string_view(chunk).substr(fed.consumed));
    pieces.insert(pieces.end(), rest.pieces.begin(), rest.pieces.end());
    EXPECT_THAT(pieces, ElementsAreArray(expected));
    EXPECT_EQ(reassembler.unfinished_size(), Wire("MSG|a|thr").size());
  }
}

}  // namespace
}  // namespace oxli::protocol
