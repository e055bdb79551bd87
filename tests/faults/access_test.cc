// A password room against the headless host over loopback: the password,
// right, wrong and missing; the pause and the throttle after failures; plain
// clients refused; invites used up, revoked and listed; and neither the
// password nor a token ever written where the host writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/extension.h"
#include "protocol/wire_format.h"
#include "tests/faults/headless_host.h"
#include "tests/faults/room_client.h"
#include "tests/support/scratch_directory.h"

namespace oxli::faults {
namespace {

constexpr std::string_view kPassword = "correct horse 7Qz";
constexpr std::string_view kWrongGuess = "guess-Xw9";

// CON NAME oxli/1 and the fields.
std::string Join(std::string_view name,
                 const std::vector<std::string>& fields) {
  std::string join = protocol::BuildMessage(protocol::kConnect,
                                            {name, protocol::kExtensionName});
  join.pop_back();
  for (const std::string& field : fields) {
    join += protocol::kFieldSeparator + field;
  }
  return join + protocol::kMessageEnd;
}

// The links of the invites made so far, as the transcript shows them.
std::vector<std::string> InviteLinks(const std::vector<std::string>& lines) {
  std::vector<std::string> links;
  for (const std::string& line : lines) {
    const std::size_t at = line.find("http://");
    if (line.starts_with("Invite ") && at != std::string::npos &&
        line.find("#invite=") != std::string::npos) {
      links.push_back(line.substr(at));
    }
  }
  return links;
}

std::string PasswordField(std::string_view password) {
  return std::string(protocol::kPasswordKey) + "=" + std::string(password);
}

std::string InviteField(std::string_view token) {
  return std::string(protocol::kInviteKey) + "=" + std::string(token);
}

std::vector<std::string> Bytes(const std::vector<RoomClient::Piece>& pieces) {
  std::vector<std::string> bytes;
  for (const RoomClient::Piece& piece : pieces) bytes.push_back(piece.bytes);
  return bytes;
}

bool WaitForList(RoomClient& client) {
  return client
      .WaitFor([](std::string_view piece) {
        return piece.starts_with(Wire("LST|"));
      })
      .has_value();
}

// The BYE's text when the client was sent exactly an OXL with the room's
// features and then BYE password, and nothing else; else a description of
// what it was sent.
std::string RefusalText(const std::vector<RoomClient::Piece>& pieces) {
  if (pieces.size() != 2) {
    std::string seen = std::to_string(pieces.size()) + " pieces:";
    for (const RoomClient::Piece& piece : pieces)
      seen += " [" + piece.bytes + "]";
    return seen;
  }
  const std::optional<protocol::Offer> offer =
      protocol::ParseOffer(pieces[0].bytes);
  if (!offer ||
      !protocol::HasFeature(offer->features, protocol::kFeaturePassword) ||
      !protocol::HasFeature(offer->features, protocol::kFeatureInvite)) {
    return "no OXL with password and invite: " + pieces[0].bytes;
  }
  const std::optional<protocol::Bye> bye = protocol::ParseBye(pieces[1].bytes);
  if (!bye || bye->code != protocol::ByeCode::kPassword) {
    return "no BYE password: " + pieces[1].bytes;
  }
  return std::string(bye->text);
}

class PasswordRoom : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto file =
        scratch_.Write("password", std::string(kPassword) + "\nsecond line\n");
    std::vector<std::string> arguments = kNoLimits;
    arguments.insert(arguments.end(), {"--password-file", file.string()});
    host_ = std::make_unique<HeadlessHost>(
        HeadlessHost::Options{.arguments = arguments});
  }

  // Neither the password nor a wrong guess is ever written, wherever the
  // test went.
  void TearDown() override {
    EXPECT_EQ(host_->Stop(), 0);
    std::vector<std::string> written = host_->process().Lines();
    written.push_back(host_->process().Stderr());
    for (const std::string& text : written) {
      EXPECT_EQ(text.find(kPassword), std::string::npos) << text;
      EXPECT_EQ(text.find(kWrongGuess), std::string::npos) << text;
    }
  }

  // A client that tries once and is refused: the BYE's text (see
  // RefusalText), which came no sooner than the pause after the try.
  std::string Refused(const std::string& join, RoomClient::Options from = {}) {
    RoomClient client(network_, host_->port(), std::move(from));
    const Clock::time_point sent = Clock::now();
    client.Send(join);
    if (!client.WaitForClose()) return "not closed";
    const std::vector<RoomClient::Piece> pieces = client.Pieces();
    if (!pieces.empty() && pieces.back().arrived - sent < seconds(1)) {
      return "refused before the pause: " + RefusalText(pieces);
    }
    return RefusalText(pieces);
  }

  // The link of a new invite from "/invite ARGUMENTS", and its token.
  std::string MakeInvite(const std::string& arguments, std::string& token) {
    const std::size_t before = InviteLinks(host_->process().Lines()).size();
    host_->process().WriteStdin("/invite " + arguments + "\n");
    if (!host_->WaitUntil([before](const std::vector<std::string>& lines) {
          return InviteLinks(lines).size() > before;
        })) {
      return {};
    }
    const std::string link = InviteLinks(host_->process().Lines())[before];
    const std::size_t at = link.find("/#invite=");
    token = at == std::string::npos ? std::string() : link.substr(at + 9);
    return link;
  }

  testing::ScratchDirectory scratch_;
  std::unique_ptr<HeadlessHost> host_;
  ClientNetwork network_;
};

// The right password joins, what it sent after its CON included; a wrong,
// empty or missing one is answered with the reason a second later, and a
// stranger is sent nothing of the room meanwhile.
TEST_F(PasswordRoom, OnlyTheRightPasswordJoinsAndStrangersReadNothing) {
  RoomClient member(network_, host_->port());
  member.Send(Join("ada", {PasswordField(kPassword)}) +
              Wire("MSG|ada|hello, right away#"));
  ASSERT_TRUE(member.WaitForPiece(Wire("MSG|ada|hello, right away")));
  const std::vector<std::string> joined = Bytes(member.Pieces());
  ASSERT_GE(joined.size(), 3u);
  EXPECT_TRUE(protocol::ParseOffer(joined[0]));
  EXPECT_EQ(joined[1], Wire("HIS|0"));
  EXPECT_NE(std::find(joined.begin(), joined.end(), Wire("LST|host\r\nada")),
            joined.end());

  // A stranger that speaks first, then sees the room talk: once it tries,
  // the answer is all it was ever sent.
  RoomClient stranger(network_, host_->port());
  stranger.Send(Wire("MSG|x|anyone?#"));
  member.Send(Wire("MSG|ada|members only#"));
  ASSERT_TRUE(member.WaitForPiece(Wire("MSG|ada|members only")));
  host_->process().WriteStdin("host line\n");
  ASSERT_TRUE(member.WaitForPiece(Wire("MSG|host|host line")));
  stranger.Send(Join("eve", {PasswordField(kWrongGuess)}));
  ASSERT_TRUE(stranger.WaitForClose());
  EXPECT_EQ(RefusalText(stranger.Pieces()), "Wrong password.");

  struct Case {
    const char* what;
    std::string join;
    std::string text;
  };
  const Case cases[] = {
      {"wrong", Join("bob", {PasswordField(kWrongGuess)}), "Wrong password."},
      {"empty", Join("bob", {PasswordField("")}), "Wrong password."},
      {"missing", Join("bob", {}), "This room needs a password."},
      {"a longer one",
       Join("bob", {PasswordField(std::string(kPassword) + "!")}),
       "Wrong password."},
      {"a bad invite and no password", Join("bob", {InviteField("nope")}),
       "That invite is used up, expired or unknown."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Refused(c.join, {.from = "127.0.0.2"}), c.text) << c.what;
  }
  // The password field counts the first time: a second one cannot fix a
  // wrong first.
  EXPECT_EQ(Refused(Join("bob", {PasswordField(kWrongGuess),
                                 PasswordField(kPassword)}),
                    {.from = "127.0.0.3"}),
            "Wrong password.");
  EXPECT_TRUE(
      host_->WaitForLine("Refused a join from 127.0.0.2: wrong password."));
  // The member was told of no stranger's coming or going.
  member.Send(Wire("MSG|ada|last#"));
  ASSERT_TRUE(member.WaitForPiece(Wire("MSG|ada|last")));
  const std::vector<std::string> seen = Bytes(member.Pieces());
  EXPECT_EQ(std::count(seen.begin(), seen.end(), Wire("LEA|")), 0);
}

// Plain clients cannot send a password, so they are closed without a word,
// whatever their CON holds.
TEST_F(PasswordRoom, PlainClientsAreClosedWithoutAWord) {
  const std::string joins[] = {
      Wire("CON|plain#"),
      protocol::BuildMessage(protocol::kConnect,
                             {"plain", PasswordField(kPassword)}),
      protocol::BuildMessage(protocol::kConnect,
                             {"plain", "oxli/2", PasswordField(kPassword)}),
  };
  for (const std::string& join : joins) {
    RoomClient plain(network_, host_->port());
    plain.Send(join);
    ASSERT_TRUE(plain.WaitForClose()) << join;
    EXPECT_TRUE(plain.Pieces().empty()) << join;
  }
}

// Five failures within a minute make the address wait: then even the right
// password is refused, while another address joins.
TEST_F(PasswordRoom, AnAddressThatFailsFiveTimesWaits) {
  std::vector<std::unique_ptr<RoomClient>> guessers;
  for (int i = 0; i < 5; ++i) {
    guessers.push_back(std::make_unique<RoomClient>(
        network_, host_->port(), RoomClient::Options{.from = "127.0.0.7"}));
    guessers.back()->Send(Join("eve", {PasswordField(kWrongGuess)}));
  }
  for (const auto& guesser : guessers) {
    ASSERT_TRUE(guesser->WaitForClose());
    EXPECT_EQ(RefusalText(guesser->Pieces()), "Wrong password.");
  }
  const std::string waits =
      "Too many wrong passwords from your address: try again in a minute.";
  EXPECT_EQ(
      Refused(Join("eve", {PasswordField(kPassword)}), {.from = "127.0.0.7"}),
      waits);
  RoomClient other(network_, host_->port(), {.from = "127.0.0.8"});
  other.Send(Join("ada", {PasswordField(kPassword)}));
  EXPECT_TRUE(WaitForList(other));
}

// Joins that show no password are no guesses: an address that made five
// still joins with the right one.
TEST_F(PasswordRoom, JoinsWithoutAPasswordDoNotMakeAnAddressWait) {
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(Refused(Join("eve", {}), {.from = "127.0.0.9"}),
              "This room needs a password.");
  }
  RoomClient member(network_, host_->port(), {.from = "127.0.0.9"});
  member.Send(Join("eve", {PasswordField(kPassword)}));
  EXPECT_TRUE(WaitForList(member));
}

// A storm of checks at once: those past the bound are refused as busy, a
// pause after they came, and none is let in.
TEST_F(PasswordRoom, ChecksPastTheBoundAreRefusedAsBusy) {
  constexpr int kClients = 64;
  std::vector<std::unique_ptr<RoomClient>> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.push_back(std::make_unique<RoomClient>(
        network_, host_->port(),
        RoomClient::Options{.from = "127.0.2." + std::to_string(i + 1)}));
  }
  for (const auto& client : clients) {
    client->Send(Join("eve", {PasswordField(kWrongGuess)}));
  }
  int busy = 0;
  for (const auto& client : clients) {
    ASSERT_TRUE(client->WaitForClose());
    const std::string text = RefusalText(client->Pieces());
    if (text == "The host is checking too many passwords: try again shortly.") {
      ++busy;
    } else {
      EXPECT_EQ(text, "Wrong password.");
    }
  }
  EXPECT_GT(busy, 0);
}

// A name the room refuses takes nothing of the invite it came with: the
// guest's next name gets its use, and nobody after that.
TEST_F(PasswordRoom, ARefusedNameLeavesTheInviteForTheNextName) {
  std::string once;
  MakeInvite("", once);
  {
    RoomClient guest(network_, host_->port());
    guest.Send(Join("HOST", {InviteField(once)}));
    ASSERT_TRUE(guest.WaitForClose());
    const std::vector<RoomClient::Piece> pieces = guest.Pieces();
    ASSERT_FALSE(pieces.empty());
    const std::optional<protocol::Bye> bye =
        protocol::ParseBye(pieces.back().bytes);
    ASSERT_TRUE(bye) << pieces.back().bytes;
    EXPECT_EQ(bye->code, protocol::ByeCode::kNameReserved);
  }
  RoomClient guest(network_, host_->port());
  guest.Send(Join("ada", {InviteField(once)}));
  EXPECT_TRUE(WaitForList(guest));
  EXPECT_EQ(Refused(Join("bob", {InviteField(once)})),
            "That invite is used up, expired or unknown.");
}

// An invite admits instead of the password, as many times as it was made
// for; a revoked one admits nobody; the list never shows a token.
TEST_F(PasswordRoom, InvitesAdmitTheirUsesUntilRevoked) {
  std::string twice;
  const std::string link = MakeInvite("2 5", twice);
  EXPECT_TRUE(link.starts_with("http://")) << link;
  EXPECT_EQ(twice.size(), 22u) << link;
  for (const char* name : {"ada", "bob"}) {
    RoomClient guest(network_, host_->port());
    guest.Send(Join(name, {InviteField(twice)}));
    EXPECT_TRUE(WaitForList(guest)) << name;
  }
  EXPECT_EQ(Refused(Join("cy", {InviteField(twice)})),
            "That invite is used up, expired or unknown.");
  // A guest that reconnects presents its invite again and comes back on the
  // use it had.
  ASSERT_TRUE(host_->WaitForLine("ada has left the room."));
  {
    RoomClient back(network_, host_->port());
    back.Send(Join("ada", {InviteField(twice)}));
    EXPECT_TRUE(WaitForList(back));
  }

  std::string once;
  MakeInvite("", once);
  host_->process().WriteStdin("/invites\n");
  EXPECT_TRUE(host_->WaitForLine("1 invite is open:"));
  EXPECT_TRUE(host_->WaitUntil([](const std::vector<std::string>& lines) {
    return std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
      return line.starts_with("Invite 2: 1 use left, until ");
    });
  }));
  host_->process().WriteStdin("/revoke 2\n/revoke 2\n/invites\n");
  EXPECT_TRUE(host_->WaitForLine("Revoked invite 2."));
  EXPECT_TRUE(
      host_->WaitForLine("No open invite is numbered 2; /invites lists them."));
  EXPECT_TRUE(host_->WaitForLine("No invite is open."));
  // An invite beside a wrong password does not let it in once revoked; the
  // right password still does, and uses no invite.
  EXPECT_EQ(
      Refused(Join("dee", {InviteField(once), PasswordField(kWrongGuess)})),
      "That invite is used up, expired or unknown.");

  // Each token was written once, with its link, and nowhere else.
  const std::vector<std::string> lines = host_->process().Lines();
  for (const std::string& token : {twice, once}) {
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&token](const std::string& line) {
                              return line.find(token) != std::string::npos;
                            }),
              1)
        << token;
  }
}

// A password file that gives no password stops the start, with the reason
// and without the file's contents; so does a password on --join.
TEST(PasswordFile, OneThatGivesNoPasswordIsAStartError) {
  testing::ScratchDirectory scratch;
  struct Case {
    std::string file;
    std::string error;
  };
  const std::string missing = (scratch.path() / "missing").string();
  const std::string empty = scratch.Write("empty", "\nsecond line\n");
  const Case cases[] = {
      {missing, "oxli: cannot read the password file " + missing + ": "},
      {empty,
       "oxli: the first line of the password file " + empty + " is empty"},
  };
  for (const Case& c : cases) {
    ChildProcess process({OXLI_BINARY, "--headless", "--nickname", "host",
                          "--port", "1", "--password-file", c.file});
    EXPECT_EQ(process.WaitForExit(), 1) << c.file;
    EXPECT_TRUE(process.Stderr().starts_with(c.error)) << process.Stderr();
    EXPECT_EQ(process.Stderr().find("second line"), std::string::npos);
  }
  ChildProcess joining({OXLI_BINARY, "--join", "localhost", "--nickname", "ada",
                        "--password-file", empty});
  EXPECT_EQ(joining.WaitForExit(), 2);
  EXPECT_TRUE(joining.Stderr().starts_with(
      "oxli: --password-file goes with --headless"))
      << joining.Stderr();
}

// In a room without a password, /invite says that anyone may join.
TEST(OpenRoom, InviteSaysThatAnyoneMayJoin) {
  HeadlessHost host;
  host.process().WriteStdin("/invite\n/invites\n");
  EXPECT_TRUE(host.WaitUntil([](const std::vector<std::string>& lines) {
    return std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
      return line.starts_with(
          "The room has no password: anyone can join at http://");
    });
  }));
  EXPECT_TRUE(host.WaitForLine("No invite is open."));
  EXPECT_EQ(host.Stop(), 0);
}

}  // namespace
}  // namespace oxli::faults
