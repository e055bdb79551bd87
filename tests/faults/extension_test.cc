// The extension against the headless host over loopback: the answer, numbered
// events, history and resume, the reasons before a close, and plain clients
// in the same room receiving exactly the bytes they always did.
#include "protocol/extension.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "protocol/wire_format.h"
#include "tests/faults/headless_host.h"
#include "tests/faults/room_client.h"
#include "tests/support/browser_client.h"

namespace oxli::faults {
namespace {

using protocol::ResumePoint;

// A folder of its own for one test, removed with everything in it.
class TemporaryDirectory {
 public:
  TemporaryDirectory() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "oxli-extension-XXXXXX")
            .string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = pattern;
  }
  ~TemporaryDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::uint64_t UnixMsNow() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::system_clock::now().time_since_epoch())
          .count());
}

std::vector<std::string> Arguments(std::vector<std::string> more) {
  std::vector<std::string> arguments = kNoLimits;
  arguments.insert(arguments.end(), more.begin(), more.end());
  return arguments;
}

// What an extension client was sent, read as the extension reads it.
struct Exchange {
  std::optional<protocol::Offer> offer;
  std::optional<protocol::HistoryStart> history;
  // Events with their numbers, in order; history ones first.
  struct Numbered {
    std::uint64_t seq;
    std::uint64_t ms;
    std::string event;
  };
  std::vector<Numbered> history_events;
  std::vector<Numbered> live_events;
  std::optional<std::string> user_list;
  std::optional<protocol::Bye> bye;
  // Pieces an extension client should never see unnumbered.
  std::vector<std::string> unnumbered;
  std::string epoch_text;
  // What offer and bye view, kept here: the pieces read may be gone.
  std::string offer_text;
  std::string bye_text;
};

// Pieces from the client's CON on: what came before the answer is dropped,
// as the client drops it.
Exchange Read(const std::vector<RoomClient::Piece>& pieces) {
  Exchange exchange;
  std::size_t i = 0;
  while (i < pieces.size() && !protocol::ParseOffer(pieces[i].bytes)) ++i;
  if (i == pieces.size()) return exchange;
  exchange.offer_text = pieces[i].bytes;
  exchange.offer = protocol::ParseOffer(exchange.offer_text);
  exchange.epoch_text = std::to_string(exchange.offer->epoch);
  bool in_history = false;
  for (++i; i < pieces.size(); ++i) {
    const std::string& piece = pieces[i].bytes;
    if (const auto start = protocol::ParseHistoryStart(piece)) {
      exchange.history = start;
      in_history = true;
    } else if (protocol::IsHistoryEnd(piece)) {
      in_history = false;
    } else if (const auto seq = protocol::ParseSequence(piece)) {
      if (++i == pieces.size()) break;
      (in_history ? exchange.history_events : exchange.live_events)
          .push_back({seq->seq, seq->ms, pieces[i].bytes});
    } else if (const auto bye = protocol::ParseBye(piece)) {
      exchange.bye_text = piece;
      exchange.bye = protocol::ParseBye(exchange.bye_text);
    } else if (piece.starts_with(Wire("LST|"))) {
      if (!exchange.user_list) exchange.user_list = piece;
    } else {
      exchange.unnumbered.push_back(piece);
    }
  }
  return exchange;
}

void AskToJoin(RoomClient& client, std::string_view name,
               std::optional<ResumePoint> resume = std::nullopt) {
  client.Send(protocol::BuildJoinRequest(name, resume));
}

bool WaitForList(RoomClient& client) {
  return client
      .WaitFor([](std::string_view piece) {
        return piece.starts_with(Wire("LST|"));
      })
      .has_value();
}

// Waits until the client holds an event (the piece after a SEQ) equal to
// event; the number it came with.
std::optional<std::uint64_t> WaitForNumbered(RoomClient& client,
                                             std::string_view event,
                                             std::size_t from = 0) {
  const std::optional<std::size_t> at =
      client.WaitFor([event](std::string_view piece) { return piece == event; },
                     kPatience, from);
  if (!at || *at == 0) return std::nullopt;
  const auto seq = protocol::ParseSequence(client.Pieces()[*at - 1].bytes);
  if (!seq) return std::nullopt;
  return seq->seq;
}

std::vector<std::string> Bytes(const std::vector<RoomClient::Piece>& pieces) {
  std::vector<std::string> bytes;
  for (const RoomClient::Piece& piece : pieces) bytes.push_back(piece.bytes);
  return bytes;
}

// Numbers go up by one, from first on.
void ExpectConsecutive(const std::vector<Exchange::Numbered>& events,
                       std::uint64_t first) {
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].seq, first + i)
        << "event " << i << ": " << events[i].event;
  }
}

// Asking, answering, history and numbering across plain and extension
// clients and the host, while a plain client receives what it always did.
TEST(Extension, AnswerHistoryAndNumbersBesidePlainBytes) {
  const std::uint64_t started_ms = UnixMsNow();
  HeadlessHost host({.arguments = Arguments({"--history", "3"})});
  ClientNetwork network;
  RoomClient plain(network, host.port());
  ASSERT_TRUE(plain.Join("plain"));
  RoomClient first(network, host.port());
  AskToJoin(first, "first");
  ASSERT_TRUE(WaitForList(first));
  plain.Send(Wire("MSG|plain|from plain#"));
  ASSERT_TRUE(WaitForNumbered(first, Wire("MSG|plain|from plain")));
  first.Send(Wire("MSG|first|from first#"));
  ASSERT_TRUE(WaitForNumbered(first, Wire("MSG|first|from first")));
  host.process().WriteStdin("from host\n");
  ASSERT_TRUE(WaitForNumbered(first, Wire("MSG|host|from host")));

  RoomClient second(network, host.port());
  AskToJoin(second, "second");
  ASSERT_TRUE(WaitForList(second));
  ASSERT_TRUE(WaitForNumbered(first, Wire("ENT|second")));
  ASSERT_TRUE(plain.WaitForPiece(Wire("ENT|second")));

  const Exchange seen = Read(second.Pieces());
  ASSERT_TRUE(seen.offer);
  EXPECT_EQ(seen.offer->version, 1u);
  EXPECT_EQ(seen.offer->features, "seq time history bye");
  EXPECT_EQ(seen.offer->retention, (protocol::Retention{3, 0}));
  ASSERT_TRUE(seen.history);
  EXPECT_EQ(seen.history->count, 3u);
  EXPECT_FALSE(seen.history->lost);
  ASSERT_EQ(seen.history_events.size(), 3u);
  EXPECT_EQ(seen.history_events[0].event, Wire("MSG|plain|from plain"));
  EXPECT_EQ(seen.history_events[1].event, Wire("MSG|first|from first"));
  EXPECT_EQ(seen.history_events[2].event, Wire("MSG|host|from host"));
  ExpectConsecutive(seen.history_events, 3);
  ASSERT_EQ(seen.live_events.size(), 1u);
  EXPECT_EQ(seen.live_events[0].event, Wire("ENT|second"));
  EXPECT_EQ(seen.live_events[0].seq, 6u);
  EXPECT_EQ(seen.user_list, Wire("LST|host\r\nplain\r\nfirst\r\nsecond"));
  EXPECT_TRUE(seen.unnumbered.empty()) << seen.unnumbered.front();

  // The other extension client saw every event after its own join with the
  // same numbers, stamped with the host's clock.
  const Exchange other = Read(first.Pieces());
  ASSERT_EQ(other.live_events.size(), 5u);
  ExpectConsecutive(other.live_events, 2);
  EXPECT_EQ(other.live_events[0].event, Wire("ENT|first"));
  for (const Exchange::Numbered& event : other.live_events) {
    EXPECT_GE(event.ms, started_ms);
    EXPECT_LE(event.ms, UnixMsNow());
  }
  EXPECT_EQ(other.epoch_text, seen.epoch_text);

  EXPECT_EQ(Bytes(plain.Pieces()),
            (std::vector<std::string>{
                Wire("ENT|plain"), Wire("LST|host\r\nplain"), Wire("ENT|first"),
                Wire("MSG|plain|from plain"), Wire("MSG|first|from first"),
                Wire("MSG|host|from host"), Wire("ENT|second")}));
  EXPECT_EQ(host.Stop(), 0);
}

// A client back after a gap gets exactly what it missed, while events keep
// coming during its replay: none twice, none missing.
TEST(Extension, ResumeFillsTheGapWhileTheRoomGoesOn) {
  constexpr int kLines = 300;
  HeadlessHost host({.arguments = Arguments({"--history", "1000"})});
  ClientNetwork network;
  RoomClient talker(network, host.port());
  ASSERT_TRUE(talker.Join("talker"));
  std::uint64_t last_seen = 0;
  std::uint64_t epoch = 0;
  {
    RoomClient ada(network, host.port());
    AskToJoin(ada, "ada");
    ASSERT_TRUE(WaitForList(ada));
    talker.Send(Wire("MSG|talker|before#"));
    last_seen = WaitForNumbered(ada, Wire("MSG|talker|before")).value_or(0);
    epoch = Read(ada.Pieces()).offer.value_or(protocol::Offer()).epoch;
    ada.Close();
  }
  ASSERT_TRUE(talker.WaitForPiece(Wire("LEA|ada")));
  talker.Send(Wire("MSG|talker|while away#"));
  ASSERT_TRUE(talker.WaitForPiece(Wire("MSG|talker|while away")));

  RoomClient back(network, host.port());
  for (int i = 0; i < kLines; ++i) {
    talker.Send(Wire("MSG|talker|line " + std::to_string(i) + "#"));
    if (i == kLines / 2) AskToJoin(back, "ada", ResumePoint{epoch, last_seen});
  }
  ASSERT_TRUE(WaitForNumbered(
      back, Wire("MSG|talker|line " + std::to_string(kLines - 1))));

  const Exchange seen = Read(back.Pieces());
  ASSERT_TRUE(seen.history);
  EXPECT_FALSE(seen.history->lost);
  ASSERT_GE(seen.history_events.size(), 2u);
  EXPECT_EQ(seen.history->count, seen.history_events.size());
  EXPECT_EQ(seen.history_events[0].event, Wire("LEA|ada"));
  EXPECT_EQ(seen.history_events[1].event, Wire("MSG|talker|while away"));
  std::vector<Exchange::Numbered> all = seen.history_events;
  all.insert(all.end(), seen.live_events.begin(), seen.live_events.end());
  ExpectConsecutive(all, last_seen + 1);
  int next = 0;
  int entered = 0;
  for (const Exchange::Numbered& event : all) {
    if (event.event == Wire("ENT|ada")) ++entered;
    if (!event.event.starts_with(Wire("MSG|talker|line "))) continue;
    EXPECT_EQ(event.event, Wire("MSG|talker|line " + std::to_string(next)));
    ++next;
  }
  EXPECT_EQ(next, kLines);
  EXPECT_EQ(entered, 1);
  EXPECT_EQ(host.Stop(), 0);
}

// What a browser is sent, read up to and with the end of the message that
// begins with head.
std::vector<std::string> ReadBrowserUntil(testing::BrowserClient& browser,
                                          std::string_view head) {
  std::vector<std::string> pieces;
  std::string piece;
  while (true) {
    const std::string byte = browser.Read(1);
    if (byte.empty()) return pieces;
    if (byte[0] != protocol::kMessageEnd) {
      piece += byte;
      continue;
    }
    pieces.push_back(std::exchange(piece, std::string()));
    if (pieces.back().starts_with(head)) return pieces;
  }
}

// A page asks over its WebSocket and gets the same numbered events, while a
// plain client beside it gets its usual bytes.
TEST(Extension, BrowsersGetNumberedFramesBesidePlainClients) {
  HeadlessHost host;
  ClientNetwork network;
  testing::BrowserClient page(host.port());
  page.Send(protocol::BuildJoinRequest("page", std::nullopt));
  std::vector<std::string> pieces = ReadBrowserUntil(page, Wire("LST|"));
  ASSERT_EQ(pieces.size(), 6u);
  EXPECT_TRUE(protocol::ParseOffer(pieces[0]));
  EXPECT_EQ(pieces[1], Wire("HIS|0"));
  EXPECT_EQ(pieces[2], Wire("NOW"));
  EXPECT_EQ(
      protocol::ParseSequence(pieces[3]).value_or(protocol::Sequence()).seq,
      1u);
  EXPECT_EQ(pieces[4], Wire("ENT|page"));
  EXPECT_EQ(pieces[5], Wire("LST|host\r\npage"));

  RoomClient plain(network, host.port());
  ASSERT_TRUE(plain.Join("plain"));
  plain.Send(Wire("MSG|plain|hello page#"));
  ASSERT_TRUE(plain.WaitForPiece(Wire("MSG|plain|hello page")));
  pieces = ReadBrowserUntil(page, Wire("MSG|"));
  ASSERT_EQ(pieces.size(), 4u);
  EXPECT_EQ(
      protocol::ParseSequence(pieces[0]).value_or(protocol::Sequence()).seq,
      2u);
  EXPECT_EQ(pieces[1], Wire("ENT|plain"));
  EXPECT_EQ(
      protocol::ParseSequence(pieces[2]).value_or(protocol::Sequence()).seq,
      3u);
  EXPECT_EQ(pieces[3], Wire("MSG|plain|hello page"));
  EXPECT_TRUE(page.OnlyBinary());
  EXPECT_EQ(Bytes(plain.Pieces()),
            (std::vector<std::string>{Wire("ENT|plain"),
                                      Wire("LST|host\r\npage\r\nplain"),
                                      Wire("MSG|plain|hello page")}));
  EXPECT_EQ(host.Stop(), 0);
}

// Gaps that cannot be filled are said to be lost, and the client joins.
TEST(Extension, UnfillableGapsAreLost) {
  HeadlessHost host({.arguments = Arguments({"--history", "3"})});
  ClientNetwork network;
  RoomClient talker(network, host.port());
  AskToJoin(talker, "talker");
  ASSERT_TRUE(WaitForList(talker));
  for (int i = 0; i < 10; ++i) {
    talker.Send(Wire("MSG|talker|" + std::to_string(i) + "#"));
  }
  std::optional<std::uint64_t> newest =
      WaitForNumbered(talker, Wire("MSG|talker|9"));
  ASSERT_TRUE(newest);
  const std::uint64_t epoch = Read(talker.Pieces()).offer->epoch;
  const auto at = [epoch](std::uint64_t seq) {
    return "resume=" + std::to_string(epoch) + "." + std::to_string(seq);
  };

  // Each case's resume field from the newest event; how many events the
  // answer holds, or lost.
  const struct {
    const char* name;
    std::function<std::string(std::uint64_t)> resume;
    std::optional<std::size_t> count;
  } kCases[] = {
      {"another epoch",
       [epoch](std::uint64_t) {
         return "resume=" + std::to_string(epoch + 1) + ".3";
       },
       std::nullopt},
      {"an evicted event", [&at](std::uint64_t) { return at(1); },
       std::nullopt},
      {"past the newest", [&at](std::uint64_t n) { return at(n + 5); },
       std::nullopt},
      {"not a resume point",
       [epoch](std::uint64_t) { return "resume=" + std::to_string(epoch); },
       std::nullopt},
      {"the last two", [&at](std::uint64_t n) { return at(n - 2); }, 2},
      {"up to date", [&at](std::uint64_t n) { return at(n); }, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    RoomClient client(network, host.port());
    client.Send(Wire("CON|late|oxli/1|") + c.resume(*newest) + Wire("#"));
    ASSERT_TRUE(WaitForList(client));
    const Exchange seen = Read(client.Pieces());
    ASSERT_TRUE(seen.history);
    EXPECT_EQ(seen.history->lost, !c.count.has_value());
    EXPECT_EQ(seen.history->count, c.count.value_or(0));
    EXPECT_EQ(seen.history_events.size(), c.count.value_or(0));
    if (!seen.history_events.empty()) {
      EXPECT_EQ(seen.history_events.back().seq, *newest);
    }
    EXPECT_TRUE(seen.user_list);
    const std::size_t seen_before = talker.Pieces().size();
    client.Close();
    newest = WaitForNumbered(talker, Wire("LEA|late"), seen_before);
    ASSERT_TRUE(newest);
  }
  EXPECT_EQ(host.Stop(), 0);
}

// Each reason a host closes an extension client for, said before the close;
// a plain client in the same place is closed without a word.
TEST(Extension, ReasonsComeBeforeTheClose) {
  HeadlessHost host;
  ClientNetwork network;
  RoomClient ada(network, host.port(), {.from = "127.0.0.2"});
  ASSERT_TRUE(ada.Join("ada"));

  const struct {
    const char* name;
    std::string nickname;
    std::string command;  // typed into the host after the join, if any
    std::string sent;     // sent by the client after its join, if any
    protocol::ByeCode code;
  } kCases[] = {
      {"taken", "ADA", "", "", protocol::ByeCode::kNameTaken},
      {"look-alike",
       "\xD0\xB0"
       "da",
       "", "", protocol::ByeCode::kNameTaken},
      {"reserved", "Host", "", "", protocol::ByeCode::kNameReserved},
      {"invalid", "eve\r\nhost", "", "", protocol::ByeCode::kNameInvalid},
      {"only invisible", "\xE2\x80\x8B", "", "",
       protocol::ByeCode::kNameInvalid},
      {"kicked", "kim", "/kick kim\n", "", protocol::ByeCode::kKicked},
      {"too long", "lou", "", std::string(70000, 'x'),
       protocol::ByeCode::kMessageTooLong},
      {"banned", "bea", "/ban bea\n", "", protocol::ByeCode::kBanned},
  };
  int from = 3;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    for (const bool extension : {true, false}) {
      SCOPED_TRACE(extension ? "extension" : "plain");
      RoomClient client(network, host.port(),
                        {.from = "127.0.0." + std::to_string(from++)});
      if (extension) {
        AskToJoin(client, c.nickname);
      } else {
        client.Send(Wire("CON|") + c.nickname + Wire("#"));
      }
      const bool refused_name = c.command.empty() && c.sent.empty();
      if (!refused_name) {
        ASSERT_TRUE(WaitForList(client));
      }
      if (!c.command.empty()) host.process().WriteStdin(c.command);
      if (!c.sent.empty()) client.Send(c.sent);
      ASSERT_TRUE(client.WaitForClose());
      const Exchange seen = Read(client.Pieces());
      if (extension) {
        ASSERT_TRUE(seen.bye);
        EXPECT_EQ(seen.bye->code, c.code);
        EXPECT_FALSE(seen.bye->text.empty());
        EXPECT_EQ(client.Pieces().back().bytes, seen.bye_text);
      } else {
        for (const RoomClient::Piece& piece : client.Pieces()) {
          for (const std::string_view kind :
               {"OXL", "SEQ", "HIS", "NOW", "BYE"}) {
            EXPECT_FALSE(piece.bytes.starts_with(kind)) << piece.bytes;
          }
        }
      }
      if (refused_name) {
        EXPECT_FALSE(seen.user_list);
        EXPECT_FALSE(seen.history) << "no history before a refusal";
      }
    }
  }
  // The host's name stays its own, and ada keeps hers.
  EXPECT_TRUE(
      host.WaitForLine("Refused the name ADA from 127.0.0.3 "
                       "(name-taken)."));
  ada.Send(Wire("CON|ada|oxli/1#"));
  EXPECT_TRUE(ada.WaitForPiece(Wire("LEA|ada")));

  RoomClient last(network, host.port(), {.from = "127.0.0.99"});
  AskToJoin(last, "last");
  ASSERT_TRUE(WaitForList(last));
  ASSERT_EQ(host.Stop(), 0);
  ASSERT_TRUE(last.WaitForClose());
  const Exchange seen = Read(last.Pieces());
  ASSERT_TRUE(seen.bye);
  EXPECT_EQ(seen.bye->code, protocol::ByeCode::kShutdown);
}

// A banned address is refused before the room has the connection: what the
// client sent first tells whether it may be told why. A plain client gets
// not a byte, as before.
TEST(Extension, RefusalAtTheDoorIsSaidOnlyToAClientThatAsks) {
  HeadlessHost host;
  ClientNetwork network;
  RoomClient bea(network, host.port(), {.from = "127.0.0.5"});
  ASSERT_TRUE(bea.Join("bea"));
  host.process().WriteStdin("/ban bea\n");
  ASSERT_TRUE(bea.WaitForClose());

  const std::string banned = protocol::BuildBye(
      protocol::ByeCode::kBanned, "Your address is banned from this room.");
  const struct {
    const char* name;
    std::string sent;
    std::string said;
  } kCases[] = {
      {"asks", protocol::BuildJoinRequest("bea", std::nullopt), banned},
      {"asks to resume", protocol::BuildJoinRequest("bea", ResumePoint{7, 9}),
       banned},
      {"plain", Wire("CON|bea#"), ""},
      {"another extension", Wire("CON|bea|oxli/9#"), ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    RoomClient again(network, host.port(), {.from = "127.0.0.5"});
    again.Send(c.sent);
    ASSERT_TRUE(again.WaitForClose());
    EXPECT_EQ(again.BytesReceived(), c.said.size());
    if (!c.said.empty()) {
      ASSERT_EQ(again.Pieces().size(), 1u);
      EXPECT_EQ(again.Pieces().front().bytes + Wire("#"), c.said);
    }
  }
  EXPECT_TRUE(host.WaitForLine("Refused a connection from 127.0.0.5: banned."));
}

// With a history file the epoch and numbering go on after a restart; a
// killed host keeps a gapless prefix of what it was sent, in a new epoch.
TEST(Extension, HistoryFileGoesOnAfterRestartAndKill) {
  TemporaryDirectory directory;
  const std::string file = (directory.path() / "history.sqlite").string();
  ClientNetwork network;
  std::uint64_t epoch = 0;
  std::uint64_t newest = 0;
  {
    HeadlessHost host({.arguments = Arguments({"--history-file", file})});
    RoomClient ada(network, host.port());
    AskToJoin(ada, "ada");
    ASSERT_TRUE(WaitForList(ada));
    ada.Send(Wire("MSG|ada|kept#"));
    newest = WaitForNumbered(ada, Wire("MSG|ada|kept")).value_or(0);
    epoch = Read(ada.Pieces()).offer->epoch;
    EXPECT_EQ(host.Stop(), 0);
  }
  {
    HeadlessHost host({.arguments = Arguments({"--history-file", file})});
    RoomClient back(network, host.port());
    AskToJoin(back, "ada", ResumePoint{epoch, newest - 1});
    ASSERT_TRUE(WaitForList(back));
    const Exchange seen = Read(back.Pieces());
    EXPECT_EQ(seen.offer->epoch, epoch);
    // The file's bounds, at their defaults.
    EXPECT_EQ(seen.offer->retention, (protocol::Retention{100000, 30}));
    // A shutdown closes without leaves: the line was the last event.
    ASSERT_EQ(seen.history_events.size(), 1u);
    EXPECT_EQ(seen.history_events[0].event, Wire("MSG|ada|kept"));
    EXPECT_EQ(seen.history_events[0].seq, newest);
    ASSERT_EQ(seen.live_events.size(), 1u);
    EXPECT_EQ(seen.live_events[0].seq, newest + 1);

    for (int i = 0; i < 100; ++i) {
      back.Send(Wire("MSG|ada|" + std::to_string(i) + "#"));
    }
    ASSERT_TRUE(WaitForNumbered(back, Wire("MSG|ada|99")));
    host.process().Signal(SIGKILL);
    host.process().WaitForExit();
  }
  // The killed run may have numbered events it never wrote, which clients
  // hold: its epoch is over, and a resume from it is lost.
  HeadlessHost host({.arguments = Arguments({"--history-file", file})});
  RoomClient again(network, host.port());
  AskToJoin(again, "again", ResumePoint{epoch, newest});
  ASSERT_TRUE(WaitForList(again));
  Exchange seen = Read(again.Pieces());
  EXPECT_NE(seen.offer->epoch, epoch);
  ASSERT_TRUE(seen.history);
  EXPECT_TRUE(seen.history->lost);

  // What the file kept of the killed run is its first events, none
  // missing, up to the last batch it committed; the numbering goes on from
  // there.
  RoomClient fresh(network, host.port());
  AskToJoin(fresh, "fresh");
  ASSERT_TRUE(WaitForList(fresh));
  seen = Read(fresh.Pieces());
  ASSERT_TRUE(seen.history);
  ASSERT_FALSE(seen.history_events.empty());
  const std::uint64_t first = seen.history_events.front().seq;
  ExpectConsecutive(seen.history_events, first);
  std::size_t at = 0;
  while (at < seen.history_events.size() &&
         seen.history_events[at].seq <= newest) {
    ++at;
  }
  // The last run's events, then the join just made.
  EXPECT_EQ(seen.history_events.back().event, Wire("ENT|again"));
  for (std::size_t i = at; i + 1 < seen.history_events.size(); ++i) {
    EXPECT_EQ(seen.history_events[i].event,
              i == at ? Wire("ENT|ada")
                      : Wire("MSG|ada|" + std::to_string(i - at - 1)));
  }
  ASSERT_FALSE(seen.live_events.empty());
  EXPECT_EQ(seen.live_events.back().event, Wire("ENT|fresh"));
  EXPECT_EQ(seen.live_events.back().seq, seen.history_events.back().seq + 1);
  EXPECT_EQ(host.Stop(), 0);
}

// A history file the room cannot use stops the start, with the reason.
// A history file that can grow no further while the room runs (as on a full
// disk: SQLite sees short writes) is named in the transcript once, however
// many batches then fail, and the room goes on with its history in memory.
TEST(Extension, AHistoryFileThatStopsGrowingIsNamedOnceAndTheRoomGoesOn) {
  TemporaryDirectory directory;
  const std::string file = (directory.path() / "history.sqlite").string();
  // The host inherits a file size limit, and its signal ignored, so that a
  // write past the limit fails as on a full disk.
  const auto old_handler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_NE(old_handler, SIG_ERR);
  rlimit kept{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &kept), 0);
  rlimit small = kept;
  small.rlim_cur = 256 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::optional<HeadlessHost> host;
  host.emplace(HeadlessHost::Options{
      .arguments = Arguments({"--history-file", file, "--join-timeout", "1"})});
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &kept), 0);
  ASSERT_NE(signal(SIGXFSZ, old_handler), SIG_ERR);

  ClientNetwork network;
  RoomClient ada(network, host->port());
  AskToJoin(ada, "ada");
  ASSERT_TRUE(WaitForList(ada));
  const std::string long_text(16 * 1024, 'x');
  const auto say = [&](int from, int to) {
    for (int i = from; i < to; ++i) {
      const std::string line = Wire("MSG|ada|") + std::to_string(i) + long_text;
      ada.Send(line + Wire("#"));
      ASSERT_TRUE(WaitForNumbered(ada, line));
    }
  };
  say(0, 40);
  const auto is_notice = [](const std::string& line) {
    return line.starts_with("Cannot write the history file: ") &&
           line.ends_with(
               "; the room goes on, keeping its newest events "
               "in memory.");
  };
  ASSERT_TRUE(host->WaitUntil([&](const std::vector<std::string>& lines) {
    return std::any_of(lines.begin(), lines.end(), is_notice);
  }));
  // More batches fail; a connection the sweep closes for not joining shows a
  // sweep has come since.
  say(40, 50);
  RoomClient late(network, host->port());
  late.Send(Wire("MSG|late|not joined#"));
  ASSERT_TRUE(late.WaitForClose());

  // A newcomer still gets the newest events.
  RoomClient bob(network, host->port());
  AskToJoin(bob, "bob");
  ASSERT_TRUE(WaitForList(bob));
  const Exchange seen = Read(bob.Pieces());
  const std::string newest_line = Wire("MSG|ada|49") + long_text;
  EXPECT_TRUE(std::any_of(seen.history_events.begin(),
                          seen.history_events.end(),
                          [&](const Exchange::Numbered& event) {
                            return event.event == newest_line;
                          }));

  ASSERT_EQ(host->Stop(), 0);
  // Not once for each failing batch above but once for a failing stretch
  // (the history store's own test holds the exact rule). A small batch may
  // still fit in pages the file freed, which ends a stretch, so a slow
  // machine may see another one or two.
  const std::vector<std::string> lines = host->process().Lines();
  const auto notices = std::count_if(lines.begin(), lines.end(), is_notice);
  EXPECT_GE(notices, 1);
  EXPECT_LE(notices, 3);
}

TEST(Extension, UnusableHistoryFileIsAStartError) {
  TemporaryDirectory directory;
  const std::string garbage = (directory.path() / "garbage").string();
  std::ofstream(garbage) << std::string(8192, 'x');
  const std::string missing_folder =
      (directory.path() / "no such folder" / "history").string();
  for (const std::string& file : {garbage, missing_folder}) {
    SCOPED_TRACE(file);
    ChildProcess process({OXLI_BINARY, "--headless", "--nickname", "host",
                          "--port", "1", "--history-file", file});
    EXPECT_EQ(process.WaitForExit(), 1);
    EXPECT_TRUE(process.Stderr().starts_with(
        "oxli: cannot keep the history in " + file + ": "))
        << process.Stderr();
  }
}

}  // namespace
}  // namespace oxli::faults
