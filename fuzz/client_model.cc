/*
 * Cuts a byte stream at the end byte and works out which joins and messages a room should act on,
 * and what it should relay for each. Feed updates pending_ itself but tracks the nickname and the
 * joined flag in local copies. Commit then stores as much of them as really took effect, and must
 * run before the next Feed for that to count.
 */
#include "fuzz/client_model.h"

#include "protocol/limits.h"

namespace oxli::fuzz {
namespace {

constexpr char kSeparator = '\x02';
constexpr char kEnd = '\x04';

std::vector<std::string_view> Fields(std::string_view piece) {
  std::vector<std::string_view> fields;
  for (std::size_t start = 0;;) {
    const std::size_t end = piece.find(kSeparator, start);
    // For the last field end is npos, and substr clips the huge length to what is left.
    fields.push_back(piece.substr(start, end - start));
    if (end == std::string_view::npos) return fields;
    start = end + 1;
  }
}

}  // namespace

ClientModel::Outcome ClientModel::Feed(std::string_view bytes,
                                       const Judge& judge) {
  Outcome outcome;
  std::string nickname = nickname_;
  bool joined = joined_;
  pending_.append(bytes);
  std::size_t start = 0;
  for (std::size_t end; (end = pending_.find(kEnd, start)) != std::string::npos;
       start = end + 1) {
    const std::string_view piece =
        std::string_view(pending_).substr(start, end - start);
    if (piece.size() > limits::kMaxUnfinishedMessage) {
      outcome.overflow = true;
      return outcome;
    }
    if (piece.size() <= 3) continue;
    const std::vector<std::string_view> fields = Fields(piece);
    const std::string_view kind = piece.substr(0, 3);
    if (kind == "CON" && fields.size() >= 2) {
      // Set before the name is judged, so a refused first join still tells that it asked.
      if (!joined && fields.size() >= 3 && fields[2] == "oxli/1") {
        outcome.asks_extension = true;
      }
      outcome.refusal = judge(fields[1]);
      if (outcome.refusal) {
        pending_.erase(0, end + 1);
        return outcome;
      }
      // Built before nickname is reassigned: the leave carries the old name, also as its
      // nickname_after, in case the room stops between the two.
      if (joined) {
        outcome.handled.push_back(
            {{host::RoomEvent::Kind::kLeft, nickname, {}},
             "LEA" + std::string(1, kSeparator) + nickname,
             nickname});
      }
      joined = true;
      nickname.assign(fields[1]);
      outcome.handled.push_back({{host::RoomEvent::Kind::kJoined, nickname, {}},
                                 "ENT" + std::string(1, kSeparator) + nickname,
                                 nickname});
    } else if (kind == "MSG" && fields.size() >= 3 && !nickname.empty()) {
      // Field 1 is the stored nickname; all else goes on as it came.
      const std::size_t second = fields[0].size() + 1 + fields[1].size();
      std::string relayed(fields[0]);
      relayed.push_back(kSeparator);
      relayed.append(nickname);
      // Starts at the second separator: with "ada" stored, MSG, "bob", "hi" is relayed as MSG,
      // "ada", "hi", further fields included.
      relayed.append(piece.substr(second));
      outcome.handled.push_back(
          {{host::RoomEvent::Kind::kMessage, nickname, std::string(fields[2])},
           std::move(relayed),
           nickname});
    }
  }
  // Erased only after the loop, since piece and fields are views into pending_.
  pending_.erase(0, start);
  if (pending_.size() > limits::kMaxUnfinishedMessage) outcome.overflow = true;
  return outcome;
}

void ClientModel::Commit(const Outcome& outcome, std::size_t count) {
  // count must not exceed the handled entries; 0 changes nothing.
  if (count > 0) nickname_ = outcome.handled[count - 1].nickname_after;
  for (std::size_t i = 0; i < count; ++i) {
    if (outcome.handled[i].event.kind == host::RoomEvent::Kind::kJoined) {
      joined_ = true;
    }
  }
}

}  // namespace oxli::fuzz
