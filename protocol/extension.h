#ifndef OXLI_PROTOCOL_EXTENSION_H_
#define OXLI_PROTOCOL_EXTENSION_H_

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The extension Oxli's own clients and host speak beside the room protocol
// (docs/protocol.md): asked for in a CON's second field, which a plain host
// ignores, and never sent to a client that did not ask. Parsing never throws
// and accepts only the forms the document gives; anything else reads as
// absent.
namespace oxli::protocol {

inline constexpr std::string_view kExtensionName = "oxli/1";
inline constexpr std::string_view kExtensionVersion = "1";

inline constexpr std::string_view kOffer = "OXL";
inline constexpr std::string_view kSequence = "SEQ";
inline constexpr std::string_view kHistory = "HIS";
inline constexpr std::string_view kHistoryEnd = "NOW";
inline constexpr std::string_view kBye = "BYE";

// The fields of a CON after the extension's name are NAME=VALUE.
inline constexpr std::string_view kResumeKey = "resume";
inline constexpr std::string_view kPasswordKey = "password";
inline constexpr std::string_view kInviteKey = "invite";

// HIS 0 lost: the gap a client asked to fill cannot be filled.
inline constexpr std::string_view kHistoryLost = "lost";

// What an OXL lists.
inline constexpr std::string_view kFeatureSeq = "seq";
inline constexpr std::string_view kFeatureTime = "time";
inline constexpr std::string_view kFeatureHistory = "history";
inline constexpr std::string_view kFeatureBye = "bye";
// The room asks for a password; an invite admits instead of it.
inline constexpr std::string_view kFeaturePassword = "password";
inline constexpr std::string_view kFeatureInvite = "invite";
// The room's port serves TLS too.
inline constexpr std::string_view kFeatureTls = "tls";

// Why the host closes an extension client.
enum class ByeCode {
  kKicked,
  kBanned,
  kNameTaken,
  kNameReserved,
  kNameInvalid,
  kFull,
  kAddressLimit,
  kJoinTimeout,
  kMessageTooLong,
  kShutdown,
  kPassword,
};

std::string_view ByeCodeWire(ByeCode code);
// std::nullopt for a code this version does not know.
std::optional<ByeCode> ParseByeCode(std::string_view wire);

// A decimal number of at most 64 bits, digits only: no sign, no blank, no
// leading zero (so each number has one spelling), no overflow.
std::optional<std::uint64_t> ParseWireNumber(std::string_view text);

// Where a client's transcript ends: the epoch it was numbered in and the
// last event it holds (0 when it holds none of that epoch).
struct ResumePoint {
  std::uint64_t epoch = 0;
  std::uint64_t seq = 0;
  bool operator==(const ResumePoint&) const = default;
};

// "EPOCH.SEQ", each a wire number.
std::optional<ResumePoint> ParseResumePoint(std::string_view text);
std::string FormatResumePoint(ResumePoint point);

// What a CON asks for. The views point into the piece.
struct JoinRequest {
  enum class Resume {
    kNone,       // no resume field: the recent history
    kPoint,      // resume_point holds where to go on from
    kMalformed,  // a resume field that says nothing usable: answered as lost
  };

  std::string_view nickname;
  // Field 2 is exactly kExtensionName; the fields below are read only then.
  bool extension = false;
  Resume resume = Resume::kNone;
  ResumePoint resume_point;
  std::optional<std::string_view> password;
  std::optional<std::string_view> invite;
};

// A CON piece (without its end byte), its kind part as the room accepts it.
// std::nullopt when it has no field 1, as the room ignores such a piece.
// Of each NAME the first field counts; fields of unknown names are ignored,
// so later versions may add some.
std::optional<JoinRequest> ParseJoinRequest(std::string_view piece);

// Whether a connection's first bytes begin with a whole CON that asks for
// the extension: so a host that refuses the connection before the room
// reads it knows whether it may say why.
bool OpensWithExtensionRequest(std::string_view first_bytes);

// What a client proves it may join with. Framing bytes cannot travel in a
// field, so they are taken out.
struct JoinSecrets {
  std::optional<std::string_view> password{};
  std::optional<std::string_view> invite{};
};

// CON NICKNAME oxli/1 [resume=EPOCH.SEQ] [password=…] [invite=…], as Oxli's
// clients send it.
std::string BuildJoinRequest(std::string_view nickname,
                             std::optional<ResumePoint> resume,
                             JoinSecrets secrets = {});

// How much of its events a room keeps, as its OXL tells: at most `events`
// of them (std::nullopt: any number), none older than `days` (0: however
// old).
struct Retention {
  std::optional<std::uint64_t> events;
  std::uint64_t days = 0;
  bool operator==(const Retention&) const = default;
};

// The OXL fields after FEATURES that tell it: keep=N (or keep=all), then
// days=D when the room bounds their age.
inline constexpr std::string_view kKeepKey = "keep";
inline constexpr std::string_view kDaysKey = "days";
inline constexpr std::string_view kKeepAll = "all";

// Host to extension client. Each message ends with its end byte.
std::string BuildOffer(std::uint64_t epoch,
                       std::initializer_list<std::string_view> features,
                       std::optional<Retention> retention = std::nullopt);
std::string BuildOffer(std::uint64_t epoch,
                       std::span<const std::string_view> features,
                       std::optional<Retention> retention = std::nullopt);
std::string BuildSequence(std::uint64_t seq, std::uint64_t ms);
// SEQ then the event's own bytes, in one buffer: what a numbered event costs
// is one message built once and shared by every extension client.
std::string BuildNumberedEvent(std::uint64_t seq, std::uint64_t ms,
                               std::string_view event);
// The same appended to out, with nothing allocated on the way: a history
// is many of them in one buffer.
void AppendNumberedEvent(std::uint64_t seq, std::uint64_t ms,
                         std::string_view event, std::string& out);
std::string BuildHistoryStart(std::uint64_t count);
std::string BuildHistoryLost();
std::string BuildHistoryEnd();
// The text loses its framing bytes; the room writes it, a peer's name may be
// in it.
std::string BuildBye(ByeCode code, std::string_view text);

// What the client reads: each parser takes a piece (without its end byte)
// whose kind part is exactly the message's kind, else std::nullopt. Fields
// past those described are ignored.
struct Offer {
  std::uint64_t version = 0;
  std::uint64_t epoch = 0;
  // Space-separated; see HasFeature.
  std::string_view features;
  // std::nullopt from a host that does not tell (an earlier one), or whose
  // keep field says nothing.
  std::optional<Retention> retention;
};
std::optional<Offer> ParseOffer(std::string_view piece);
bool HasFeature(std::string_view features, std::string_view feature);

struct Sequence {
  std::uint64_t seq = 0;
  std::uint64_t ms = 0;
};
std::optional<Sequence> ParseSequence(std::string_view piece);

// HIS COUNT, or HIS 0 lost. A client goes by NOW, not by the count, to know
// where the history ends.
struct HistoryStart {
  std::uint64_t count = 0;
  bool lost = false;
};
std::optional<HistoryStart> ParseHistoryStart(std::string_view piece);

bool IsHistoryEnd(std::string_view piece);

struct Bye {
  // std::nullopt for a code this version does not know; code_wire has it.
  std::optional<ByeCode> code;
  std::string_view code_wire;
  std::string_view text;
};
std::optional<Bye> ParseBye(std::string_view piece);

}  // namespace oxli::protocol

#endif  // OXLI_PROTOCOL_EXTENSION_H_
