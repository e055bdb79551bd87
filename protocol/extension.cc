#include "protocol/extension.h"

#include <array>
#include <charconv>
#include <utility>

#include "protocol/wire_format.h"

namespace oxli::protocol {
namespace {

// Both directions of the bye code mapping search this table, so a new ByeCode needs a row here and
// a larger array size; without a row it is sent as an empty code.
constexpr std::array<std::pair<ByeCode, std::string_view>, 11> kByeCodes = {{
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
}};

// Walks the fields of a piece without building a list of them: a CON may be
// 64 KiB of separators.
class FieldCursor {
 public:
  explicit FieldCursor(std::string_view piece) : rest_(piece) {}

  // The next field (the kind part first); std::nullopt past the last.
  std::optional<std::string_view> Next() {
    // A separate flag is needed because an empty rest_ is still a field: a piece ending in a
    // separator has an empty last field, and an empty piece has one empty field.
    if (done_) return std::nullopt;
    const std::size_t end = rest_.find(kFieldSeparator);
    if (end == std::string_view::npos) {
      done_ = true;
      return rest_;
    }
    const std::string_view field = rest_.substr(0, end);
    rest_.remove_prefix(end + 1);
    return field;
  }

 private:
  std::string_view rest_;
  bool done_ = false;
};

std::string ToDecimal(std::uint64_t value) {
  // The largest 64-bit value, 18446744073709551615, has exactly 20 digits, so to_chars cannot run
  // out of room and its error code needs no check.
  std::array<char, 20> digits;
  const auto result =
      std::to_chars(digits.data(), digits.data() + digits.size(), value);
  return std::string(digits.data(), result.ptr);
}

// The fields after the kind part when the kind part is exactly kind.
std::optional<FieldCursor> FieldsOf(std::string_view piece,
                                    std::string_view kind) {
  FieldCursor cursor(piece);
  // The whole kind part is compared, so a longer word that merely begins with kind is refused. The
  // cursor returned has moved past it, and the caller's first Next() gives field 1.
  if (cursor.Next() != kind) return std::nullopt;
  return cursor;
}

// The NAME=VALUE fields after an OXL's FEATURES, the first of each name
// counting: keep is needed, days optional; a value that says nothing makes
// the whole say nothing.
std::optional<Retention> ReadRetention(FieldCursor& fields) {
  std::optional<std::string_view> keep;
  std::optional<std::string_view> days;
  while (const std::optional<std::string_view> field = fields.Next()) {
    const std::size_t equals = field->find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = field->substr(0, equals);
    const std::string_view value = field->substr(equals + 1);
    if (key == kKeepKey && !keep) keep = value;
    if (key == kDaysKey && !days) days = value;
  }
  if (!keep) return std::nullopt;
  Retention retention;
  if (*keep != kKeepAll) {
    retention.events = ParseWireNumber(*keep);
    if (!retention.events) return std::nullopt;
  }
  if (days) {
    const std::optional<std::uint64_t> number = ParseWireNumber(*days);
    if (!number) return std::nullopt;
    retention.days = *number;
  }
  return retention;
}

}  // namespace

std::string_view ByeCodeWire(ByeCode code) {
  for (const auto& [known, wire] : kByeCodes) {
    if (known == code) return wire;
  }
  return {};
}

std::optional<ByeCode> ParseByeCode(std::string_view wire) {
  for (const auto& [code, known] : kByeCodes) {
    if (known == wire) return code;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> ParseWireNumber(std::string_view text) {
  // "0" passes, while "00" and "007" do not.
  if (text.empty() || (text.size() > 1 && text.front() == '0')) {
    return std::nullopt;
  }
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto result =
      std::from_chars(text.data(), text.data() + text.size(), value);
  // The digits are already checked, so what can still fail is the range: 18446744073709551616 is
  // one too many and is refused, not wrapped.
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

std::optional<ResumePoint> ParseResumePoint(std::string_view text) {
  // Splitting at the first dot is enough: "3.17" gives epoch 3 and seq 17, while "3.1.7" leaves
  // "1.7", which is no wire number. An empty half fails the same way.
  const std::size_t dot = text.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::optional<std::uint64_t> epoch =
      ParseWireNumber(text.substr(0, dot));
  const std::optional<std::uint64_t> seq =
      ParseWireNumber(text.substr(dot + 1));
  if (!epoch || !seq) return std::nullopt;
  return ResumePoint{*epoch, *seq};
}

std::string FormatResumePoint(ResumePoint point) {
  return ToDecimal(point.epoch) + "." + ToDecimal(point.seq);
}

std::optional<JoinRequest> ParseJoinRequest(std::string_view piece) {
  // Only the start of the kind part is compared, unlike in FieldsOf, so a kind that goes on after
  // kConnect is accepted too. The first Next() below then skips all of it.
  if (piece.substr(0, kConnect.size()) != kConnect) return std::nullopt;
  FieldCursor fields(piece);
  fields.Next();
  const std::optional<std::string_view> nickname = fields.Next();
  // An empty field 1 is present and gives an empty nickname; only a piece with no separator at all
  // stops here.
  if (!nickname) return std::nullopt;
  JoinRequest request;
  request.nickname = *nickname;
  // A missing field 2 compares unequal as well, so a plain client's request returns here with
  // extension false and the defaults.
  if (fields.Next() != kExtensionName) return request;
  request.extension = true;
  bool resume_seen = false;
  while (const std::optional<std::string_view> field = fields.Next()) {
    // The first equals sign divides the field, so a value may hold more of them: "password=a=b"
    // has the value "a=b".
    const std::size_t equals = field->find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = field->substr(0, equals);
    const std::string_view value = field->substr(equals + 1);
    // The flag is set even when the value is malformed, so a good resume field after a bad one
    // cannot replace the kMalformed result.
    if (key == kResumeKey && !resume_seen) {
      resume_seen = true;
      if (const std::optional<ResumePoint> point = ParseResumePoint(value)) {
        request.resume = JoinRequest::Resume::kPoint;
        request.resume_point = *point;
      } else {
        request.resume = JoinRequest::Resume::kMalformed;
      }
    } else if (key == kPasswordKey && !request.password) {
      request.password = value;
    } else if (key == kInviteKey && !request.invite) {
      request.invite = value;
    }
  }
  return request;
}

bool OpensWithExtensionRequest(std::string_view first_bytes) {
  const std::size_t end = first_bytes.find(kMessageEnd);
  if (end == std::string_view::npos) return false;
  const std::string_view piece = first_bytes.substr(0, end);
  if (ClassifyPiece(piece) != PieceKind::kJoin) return false;
  const std::optional<JoinRequest> request = ParseJoinRequest(piece);
  return request && request->extension;
}

std::string BuildJoinRequest(std::string_view nickname,
                             std::optional<ResumePoint> resume,
                             JoinSecrets secrets) {
  std::string request = BuildMessage(kConnect, {nickname, kExtensionName});
  // Each field goes in before the end byte.
  const auto add = [&request](std::string_view key, std::string_view value) {
    request.insert(request.size() - 1, std::string(1, kFieldSeparator) +
                                           std::string(key) + "=" +
                                           RemoveFramingBytes(value));
  };
  if (resume) add(kResumeKey, FormatResumePoint(*resume));
  if (secrets.password) add(kPasswordKey, *secrets.password);
  if (secrets.invite) add(kInviteKey, *secrets.invite);
  return request;
}

std::string BuildOffer(std::uint64_t epoch,
                       std::initializer_list<std::string_view> features,
                       std::optional<Retention> retention) {
  return BuildOffer(epoch, std::span(features.begin(), features.size()),
                    retention);
}

std::string BuildOffer(std::uint64_t epoch,
                       std::span<const std::string_view> features,
                       std::optional<Retention> retention) {
  std::string list;
  for (std::string_view feature : features) {
    if (!list.empty()) list.push_back(' ');
    list.append(feature);
  }
  const std::string epoch_text = ToDecimal(epoch);
  if (!retention)
    return BuildMessage(kOffer, {kExtensionVersion, epoch_text, list});
  const std::string keep = std::string(kKeepKey) + "=" +
                           (retention->events ? ToDecimal(*retention->events)
                                              : std::string(kKeepAll));
  if (retention->days == 0) {
    return BuildMessage(kOffer, {kExtensionVersion, epoch_text, list, keep});
  }
  const std::string days =
      std::string(kDaysKey) + "=" + ToDecimal(retention->days);
  return BuildMessage(kOffer,
                      {kExtensionVersion, epoch_text, list, keep, days});
}

std::string BuildSequence(std::uint64_t seq, std::uint64_t ms) {
  return BuildMessage(kSequence, {ToDecimal(seq), ToDecimal(ms)});
}

std::string BuildNumberedEvent(std::uint64_t seq, std::uint64_t ms,
                               std::string_view event) {
  std::string message;
  AppendNumberedEvent(seq, ms, event, message);
  return message;
}

void AppendNumberedEvent(std::uint64_t seq, std::uint64_t ms,
                         std::string_view event, std::string& out) {
  // Two numbers of at most 20 digits each.
  char digits[2][20];
  const auto seq_end = std::to_chars(digits[0], digits[0] + 20, seq).ptr;
  const auto ms_end = std::to_chars(digits[1], digits[1] + 20, ms).ptr;
  // The 3 stands for two separators and the end byte: seq 7 and ms 1500 take 3 + 1 + 4 + 3 = 11
  // bytes before the event. Reserving may move the buffer, so event must not be a view into out.
  out.reserve(out.size() + kSequence.size() + (seq_end - digits[0]) +
              (ms_end - digits[1]) + 3 + event.size());
  out.append(kSequence);
  out.push_back(kFieldSeparator);
  out.append(digits[0], seq_end);
  out.push_back(kFieldSeparator);
  out.append(digits[1], ms_end);
  out.push_back(kMessageEnd);
  // The event is copied as it is, so it must already carry its own end byte.
  out.append(event);
}

std::string BuildHistoryStart(std::uint64_t count) {
  return BuildMessage(kHistory, {ToDecimal(count)});
}

std::string BuildHistoryLost() {
  return BuildMessage(kHistory, {"0", kHistoryLost});
}

std::string BuildHistoryEnd() { return BuildMessage(kHistoryEnd, {}); }

std::string BuildBye(ByeCode code, std::string_view text) {
  // Without the removal, a separator in the text would cut it short for ParseBye, which reads a
  // single field, and an end byte would start another message.
  return BuildMessage(kBye, {ByeCodeWire(code), RemoveFramingBytes(text)});
}

std::optional<Offer> ParseOffer(std::string_view piece) {
  std::optional<FieldCursor> fields = FieldsOf(piece, kOffer);
  if (!fields) return std::nullopt;
  const std::optional<std::string_view> version = fields->Next();
  const std::optional<std::string_view> epoch = fields->Next();
  const std::optional<std::string_view> features = fields->Next();
  if (!version || !epoch || !features) return std::nullopt;
  const std::optional<std::uint64_t> version_number = ParseWireNumber(*version);
  const std::optional<std::uint64_t> epoch_number = ParseWireNumber(*epoch);
  if (!version_number || !epoch_number) return std::nullopt;
  return Offer{*version_number, *epoch_number, *features,
               ReadRetention(*fields)};
}

bool HasFeature(std::string_view features, std::string_view feature) {
  while (!features.empty()) {
    const std::size_t space = features.find(' ');
    // Whole words are compared, so "his" is not found in "history". Looking for "time" in "seq
    // time" rejects "seq", drops four characters and matches the rest; for the last word, npos
    // makes substr take all that remains.
    if (features.substr(0, space) == feature) return true;
    if (space == std::string_view::npos) break;
    features.remove_prefix(space + 1);
  }
  return false;
}

std::optional<Sequence> ParseSequence(std::string_view piece) {
  std::optional<FieldCursor> fields = FieldsOf(piece, kSequence);
  if (!fields) return std::nullopt;
  const std::optional<std::string_view> seq = fields->Next();
  const std::optional<std::string_view> ms = fields->Next();
  if (!seq || !ms) return std::nullopt;
  const std::optional<std::uint64_t> seq_number = ParseWireNumber(*seq);
  const std::optional<std::uint64_t> ms_number = ParseWireNumber(*ms);
  if (!seq_number || !ms_number) return std::nullopt;
  return Sequence{*seq_number, *ms_number};
}

std::optional<HistoryStart> ParseHistoryStart(std::string_view piece) {
  std::optional<FieldCursor> fields = FieldsOf(piece, kHistory);
  if (!fields) return std::nullopt;
  const std::optional<std::string_view> count = fields->Next();
  if (!count) return std::nullopt;
  const std::optional<std::uint64_t> count_number = ParseWireNumber(*count);
  if (!count_number) return std::nullopt;
  // Any other second field is ignored and leaves lost false, so a plain count of 0 means an empty
  // history, not a gap.
  const bool lost = fields->Next() == kHistoryLost;
  // "Nothing, and the gap is lost" is the only lost answer.
  if (lost && *count_number != 0) return std::nullopt;
  return HistoryStart{*count_number, lost};
}

bool IsHistoryEnd(std::string_view piece) {
  return FieldsOf(piece, kHistoryEnd).has_value();
}

std::optional<Bye> ParseBye(std::string_view piece) {
  std::optional<FieldCursor> fields = FieldsOf(piece, kBye);
  if (!fields) return std::nullopt;
  const std::optional<std::string_view> code = fields->Next();
  if (!code) return std::nullopt;
  const std::optional<std::string_view> text = fields->Next();
  // An unknown code does not fail the parse: the client still learns that it was closed, with the
  // code's own spelling in code_wire. A missing text reads as empty.
  return Bye{ParseByeCode(*code), *code, text.value_or(std::string_view())};
}

}  // namespace oxli::protocol
