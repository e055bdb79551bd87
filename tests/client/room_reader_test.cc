// What the reader tells of how much a room keeps: once, on the first answer
// that says, and nothing from a host that does not.
#include "client/room_reader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/wire_notation.h"

namespace oxli::client {
namespace {

using oxli::testing::Wire;
using protocol::Retention;

// Each connection's pieces, without their end bytes.
using Connection = std::vector<std::string>;

std::vector<std::optional<Retention>> Told(
    const std::vector<Connection>& connections) {
  std::vector<std::optional<Retention>> told;
  RoomReader reader([&told](ClientEvent event) {
    if (event.kind == ClientEvent::Kind::kRoomKeeps)
      told.push_back(event.retention);
  });
  for (const Connection& pieces : connections) {
    reader.StartConnection("h:1", "ada");
    for (const std::string& piece : pieces) reader.Read(piece);
    reader.ConnectionLost();
  }
  return told;
}

std::string Cut(std::string notation) {
  std::string piece = Wire(notation + "#");
  piece.pop_back();
  return piece;
}

TEST(RoomReaderTest, TellsWhatTheRoomKeepsOnceOnTheFirstAnswerThatSays) {
  const Connection memory = {Cut("OXL|1|8|seq|keep=200"), Cut("HIS|0"),
                             Cut("NOW"), Cut("LST|host")};
  const Connection file = {Cut("OXL|1|8|seq|keep=100000|days=30"), Cut("HIS|0"),
                           Cut("NOW")};
  const Connection earlier_host = {Cut("OXL|1|8|seq"), Cut("HIS|0"),
                                   Cut("NOW")};
  const Connection plain = {Cut("ENT|ada"), Cut("LST|host\r\nada")};
  const struct {
    const char* name;
    std::vector<Connection> connections;
    std::vector<std::optional<Retention>> told;
  } kCases[] = {
      {"memory", {memory}, {Retention{200, 0}}},
      {"file", {file}, {Retention{100000, 30}}},
      {"none kept", {{Cut("OXL|1|8|seq|keep=0")}}, {Retention{0, 0}}},
      {"again after a reconnect: not told twice",
       {memory, memory},
       {Retention{200, 0}}},
      {"an earlier host says nothing", {earlier_host}, {}},
      {"a plain host says nothing", {plain}, {}},
      {"the first host that says is told",
       {earlier_host, file},
       {Retention{100000, 30}}},
      {"a keep that says nothing", {{Cut("OXL|1|8|seq|keep=lots")}}, {}},
      {"after the answer, an OXL is no answer",
       {{Cut("OXL|1|8|seq"), Cut("OXL|1|8|seq|keep=5")}},
       {}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Told(c.connections), c.told) << c.name;
  }
}

}  // namespace
}  // namespace oxli::client
