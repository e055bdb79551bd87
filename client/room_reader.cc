#include "client/room_reader.h"

#include <chrono>
#include <cstdint>
#include <utility>

#include "protocol/wire_format.h"

namespace oxli::client {
namespace {

using protocol::ByeCode;

// The last name has no break after it, so a failed find both takes the rest and ends the loop. An
// empty body gives one empty name.
std::vector<std::string> SplitNames(std::string_view body) {
  std::vector<std::string> names;
  for (;;) {
    const std::size_t end = body.find(protocol::kLineBreak);
    names.emplace_back(body.substr(0, end));
    if (end == std::string_view::npos) return names;
    body.remove_prefix(end + protocol::kLineBreak.size());
  }
}

// The latest time the system clock holds (in 2262 where it counts
// nanoseconds): a later one would overflow its count.
constexpr std::uint64_t kLatestShownMs = static_cast<std::uint64_t>(
    std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::duration::max())
        .count());

std::optional<std::chrono::system_clock::time_point> HostTime(
    std::optional<protocol::Sequence> number) {
  // A number past the bound costs only the time: its event is still shown, without one.
  if (!number || number->ms > kLatestShownMs) return std::nullopt;
  return std::chrono::system_clock::time_point(std::chrono::milliseconds(
      static_cast<std::chrono::milliseconds::rep>(number->ms)));
}

// After these the client waits to be asked to join again: rejoining could
// only be refused, or would undo what the host did on purpose.
bool StaysAway(std::optional<ByeCode> code) {
  // An unknown code does not keep the client away.
  if (!code) return false;
  switch (*code) {
    case ByeCode::kKicked:
    case ByeCode::kBanned:
    case ByeCode::kNameTaken:
    case ByeCode::kNameReserved:
    case ByeCode::kNameInvalid:
    case ByeCode::kPassword:
      return true;
    case ByeCode::kFull:
    case ByeCode::kAddressLimit:
    case ByeCode::kJoinTimeout:
    case ByeCode::kMessageTooLong:
    case ByeCode::kShutdown:
      return false;
  }
  return false;
}

// Wants at least one byte after the kind, as ShowRoomPiece does, so a bare kind does not settle
// what the host is.
bool IsKind(std::string_view piece, std::string_view kind) {
  return piece.size() > 3 && piece.substr(0, 3) == kind;
}

}  // namespace

std::string RoomReader::StartConnection(std::string where,
                                        std::string_view nickname,
                                        protocol::JoinSecrets secrets) {
  where_ = std::move(where);
  host_ = Host::kUnanswered;
  held_back_.clear();
  held_back_bytes_ = 0;
  in_history_ = false;
  earlier_shown_ = false;
  next_number_.reset();
  // Holding none of a numbering is holding nothing to go on from: the
  // room's recent history is then what there is to show.
  std::optional<protocol::ResumePoint> resume;
  if (held_ && held_->seq > 0) resume = held_;
  resuming_ = resume.has_value();
  return protocol::BuildJoinRequest(nickname, resume, secrets);
}

std::optional<RoomReader::Farewell> RoomReader::Read(std::string_view piece) {
  switch (host_) {
    case Host::kUnanswered:
    case Host::kUnsure:
      if (const std::optional<protocol::Offer> offer =
              protocol::ParseOffer(piece)) {
        Answered(*offer);
        return std::nullopt;
      }
      if (host_ == Host::kUnsure) {
        ReadPlain(piece);
      } else if (IsKind(piece, protocol::kUserList)) {
        // A plain host's join ends with the list.
        host_ = Host::kPlain;
        // Comes before the list itself is read, so that events are shown in the order they
        // arrived.
        ShowHeldBack();
        ReadPlain(piece);
      } else {
        held_back_.emplace_back(piece);
        held_back_bytes_ += piece.size();
        // The 64th piece is still held. The 65th, or a total above the byte bound, shows them all,
        // this one included.
        if (held_back_.size() > kMaxHeldBack ||
            held_back_bytes_ > kMaxHeldBackBytes) {
          host_ = Host::kUnsure;
          ShowHeldBack();
        }
      }
      return std::nullopt;
    case Host::kPlain:
      ReadPlain(piece);
      return std::nullopt;
    case Host::kExtension:
      break;
  }
  // Only a host that has answered with an offer can give a farewell; from others the piece takes
  // the ordinary path.
  if (const std::optional<protocol::Bye> bye = protocol::ParseBye(piece)) {
    return Farewell{bye->code, std::string(bye->code_wire),
                    std::string(bye->text), !StaysAway(bye->code)};
  }
  ReadExtension(piece);
  return std::nullopt;
}

void RoomReader::ConnectionLost() {
  // An unsure host's pieces were shown when the bound was passed, so only an unanswered one can
  // still hold some.
  if (host_ == Host::kUnanswered) ShowHeldBack();
  host_ = Host::kPlain;
}

void RoomReader::Answered(const protocol::Offer& offer) {
  // What came before the answer was unnumbered; the history brings it.
  held_back_.clear();
  held_back_bytes_ = 0;
  host_ = Host::kExtension;
  if (!held_ || held_->epoch != offer.epoch)
    held_ = protocol::ResumePoint{offer.epoch, 0};
  if (offer.retention && !retention_told_) {
    retention_told_ = true;
    ClientEvent keeps{ClientEvent::Kind::kRoomKeeps, where_};
    keeps.retention = offer.retention;
    Show(std::move(keeps));
  }
}

void RoomReader::ShowHeldBack() {
  held_back_bytes_ = 0;
  // The list is emptied before the first piece is shown, so held_back_ is already clear while
  // tell_ runs.
  for (const std::string& piece : std::exchange(held_back_, {}))
    ReadPlain(piece);
}

void RoomReader::ReadPlain(std::string_view piece) {
  ShowRoomPiece(piece, std::nullopt);
}

void RoomReader::ReadExtension(std::string_view piece) {
  // Taken out whatever the piece is, so a number counts for the very next piece only: a history
  // mark between the number and a message leaves the message unnumbered. A second number in a row
  // replaces the first.
  const std::optional<protocol::Sequence> number =
      std::exchange(next_number_, std::nullopt);
  if (const std::optional<protocol::Sequence> next =
          protocol::ParseSequence(piece)) {
    next_number_ = next;
    return;
  }
  if (const std::optional<protocol::HistoryStart> start =
          protocol::ParseHistoryStart(piece)) {
    in_history_ = true;
    if (start->lost) Show({ClientEvent::Kind::kMissedMessages, where_});
    return;
  }
  if (protocol::IsHistoryEnd(piece)) {
    in_history_ = false;
    return;
  }
  ShowRoomPiece(piece, number);
}

void RoomReader::ShowRoomPiece(std::string_view piece,
                               std::optional<protocol::Sequence> number) {
  // The first three characters decide; shorter pieces carry nothing.
  if (piece.size() <= 3) return;
  const std::string_view kind = piece.substr(0, 3);
  const std::vector<std::string_view> fields = protocol::SplitFields(piece);
  ClientEvent event{ClientEvent::Kind::kMessage, where_};
  if (kind == protocol::kMessage) {
    // Malformed pieces leave before held_ moves, so the resume point never passes an event for
    // want of fields.
    if (fields.size() < 3) return;
    event.nickname = fields[1];
    event.text = fields[2];
  } else if (fields.size() < 2) {
    return;
  } else if (kind == protocol::kEnter || kind == protocol::kLeave) {
    event.kind = kind == protocol::kEnter ? ClientEvent::Kind::kJoined
                                          : ClientEvent::Kind::kLeft;
    event.nickname = fields[1];
  } else if (kind == protocol::kUserList) {
    event.kind = ClientEvent::Kind::kUserList;
    event.names = SplitNames(fields[1]);
    // A list is the room's present state, not a transcript event: it skips the repeat check, and a
    // number before it is dropped without moving held_.
    return Show(std::move(event));
  } else {
    return;
  }
  if (number && held_) {
    // Shown already, from an earlier connection or earlier in this one.
    if (number->seq <= held_->seq) return;
    // With 41 held, 40 and 41 are dropped and 42 is shown. A jump to 50 is taken too, after which
    // 43 to 49 would count as shown.
    held_->seq = number->seq;
  }
  event.when = HostTime(number);
  event.replayed = in_history_;
  // Waits for the first history event that is really shown, so an empty history gets no divider. A
  // resumed transcript simply continues and needs none.
  if (in_history_ && !resuming_ && !earlier_shown_) {
    earlier_shown_ = true;
    Show({ClientEvent::Kind::kEarlierMessages, where_});
  }
  Show(std::move(event));
}

void RoomReader::Show(ClientEvent event) { tell_(std::move(event)); }

}  // namespace oxli::client
