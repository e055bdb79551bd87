// Reads the fuzzer's bytes as a peer's stream, cut at each end byte, and
// hands every piece to each reader of the extension and to the rules for
// names, as a host and a client would. None may crash, throw or hang, and
// what they read must say the same when written back: a number or a resume
// point has one spelling, a join request built from what was read reads
// the same again.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/extension.h"
#include "protocol/name_rules.h"
#include "protocol/wire_format.h"

namespace oxli::fuzz {
namespace {

void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "extension fault: %s\n", what);
  std::abort();
}

void CheckJoin(std::string_view piece) {
  using protocol::JoinRequest;
  const std::optional<JoinRequest> request = protocol::ParseJoinRequest(piece);
  if (!request) return;
  protocol::NameKey(request->nickname);
  protocol::IsInvalidName(request->nickname);
  if (!request->extension) return;
  const std::optional<protocol::ResumePoint> resume =
      request->resume == JoinRequest::Resume::kPoint
          ? std::optional(request->resume_point)
          : std::nullopt;
  const std::string rebuilt =
      protocol::BuildJoinRequest(request->nickname, resume);
  const std::optional<JoinRequest> again = protocol::ParseJoinRequest(
      std::string_view(rebuilt).substr(0, rebuilt.size() - 1));
  Require(again.has_value() && again->extension &&
              again->nickname == request->nickname,
          "a rebuilt join reads the same");
  if (resume) {
    Require(again->resume == JoinRequest::Resume::kPoint &&
                again->resume_point == *resume,
            "a rebuilt resume point reads the same");
  }
}

void CheckOpening(std::string_view first_bytes) {
  const std::size_t end = first_bytes.find(protocol::kMessageEnd);
  const std::optional<protocol::JoinRequest> request =
      end == std::string_view::npos
          ? std::nullopt
          : protocol::ParseJoinRequest(first_bytes.substr(0, end));
  Require(protocol::OpensWithExtensionRequest(first_bytes) ==
              (request.has_value() && request->extension),
          "an opening asks for the extension as its first piece does");
}

void CheckPiece(std::string_view piece) {
  CheckJoin(piece);
  if (const std::optional<protocol::Offer> offer =
          protocol::ParseOffer(piece)) {
    protocol::HasFeature(offer->features, protocol::kFeatureHistory);
  }
  if (const auto sequence = protocol::ParseSequence(piece)) {
    const std::string rebuilt =
        protocol::BuildSequence(sequence->seq, sequence->ms);
    const auto again = protocol::ParseSequence(
        std::string_view(rebuilt).substr(0, rebuilt.size() - 1));
    Require(again && again->seq == sequence->seq && again->ms == sequence->ms,
            "a rebuilt SEQ reads the same");
  }
  if (const auto start = protocol::ParseHistoryStart(piece)) {
    Require(!start->lost || start->count == 0, "lost means nothing follows");
  }
  protocol::IsHistoryEnd(piece);
  if (const auto bye = protocol::ParseBye(piece)) {
    if (bye->code) {
      Require(protocol::ByeCodeWire(*bye->code) == bye->code_wire,
              "a known code has one name");
    }
  }
  // Any field may be someone's number; each reads back as it was written.
  for (std::string_view field : protocol::SplitFields(piece)) {
    if (const auto point = protocol::ParseResumePoint(field)) {
      Require(protocol::FormatResumePoint(*point) == field,
              "a resume point has one spelling");
    }
  }
}

}  // namespace
}  // namespace oxli::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::string_view stream(reinterpret_cast<const char*>(data), size);
  // The whole input, as the first bytes a host refuses a connection on.
  oxli::fuzz::CheckOpening(stream);
  for (;;) {
    const std::size_t end = stream.find(oxli::protocol::kMessageEnd);
    oxli::fuzz::CheckPiece(stream.substr(0, end));
    if (end == std::string_view::npos) break;
    stream.remove_prefix(end + 1);
  }
  return 0;
}
