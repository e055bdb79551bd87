#ifndef OXLI_PROTOCOL_REASSEMBLER_H_
#define OXLI_PROTOCOL_REASSEMBLER_H_

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "protocol/limits.h"
#include "protocol/wire_format.h"

namespace oxli::protocol {

// Turns the chunks one connection delivers into pieces (messages without their
// end byte). Each byte is scanned once, whatever the chunking, and only an
// unfinished message is kept between chunks, never more than kMaxMessage
// bytes of it. The bound is part of the type, and the buffer is out of line,
// made when a message is first left unfinished: a connection whose messages
// always arrive whole costs one pointer.
template <std::size_t kMaxMessage>
class BoundedReassembler {
 public:
  enum class Status { kOk, kOverflow };

  // Calls on_piece(std::string_view) for every piece the chunk completes, in
  // order. The view is valid only during the call. kOverflow means a message
  // has outgrown kMaxMessage: the pieces before it were
  // handed out, the connection must go, and nothing more may be fed.
  template <typename OnPiece>
  Status Feed(std::string_view chunk, OnPiece&& on_piece);

  // As Feed, but on_piece returns whether to go on. When it says stop, the
  // bytes of the chunk after that piece are left alone: consumed tells where
  // they start, and they are the caller's to feed later.
  struct Fed {
    Status status;
    std::size_t consumed;
  };
  template <typename OnPiece>
  Fed FeedUntil(std::string_view chunk, OnPiece&& on_piece);

  std::size_t unfinished_size() const {
    return unfinished_ != nullptr ? unfinished_->size() : 0;
  }

 private:
  // A connection that streams keeps its buffer; one that sent a long
  // message does not keep the memory it took.
  static constexpr std::size_t kRetainedCapacity = 4096;

  void ReleaseUnfinished() {
    if (unfinished_->capacity() > kRetainedCapacity) {
      unfinished_.reset();
    } else {
      unfinished_->clear();
    }
  }

  std::unique_ptr<std::string> unfinished_;
};

// What the host reads from each client.
using Reassembler = BoundedReassembler<limits::kMaxUnfinishedMessage>;

template <std::size_t kMaxMessage>
template <typename OnPiece>
typename BoundedReassembler<kMaxMessage>::Status
BoundedReassembler<kMaxMessage>::Feed(std::string_view chunk,
                                      OnPiece&& on_piece) {
  return FeedUntil(chunk,
                   [&on_piece](std::string_view piece) {
                     on_piece(piece);
                     return true;
                   })
      .status;
}

template <std::size_t kMaxMessage>
template <typename OnPiece>
typename BoundedReassembler<kMaxMessage>::Fed
BoundedReassembler<kMaxMessage>::FeedUntil(std::string_view chunk,
                                           OnPiece&& on_piece) {
  const char* next = chunk.data();
  const char* const end = chunk.data() + chunk.size();
  const auto consumed = [&chunk, &next] {
    return static_cast<std::size_t>(next - chunk.data());
  };
  auto find_end = [&end](const char* from) {
    return static_cast<const char*>(
        std::memchr(from, kMessageEnd, static_cast<std::size_t>(end - from)));
  };
  // The bound applies to a message however it was cut, so a long message
  // overflows whether it came in one chunk or in many.
  auto too_long = [](std::size_t size) { return size > kMaxMessage; };
  const char* terminator = chunk.empty() ? nullptr : find_end(next);
  if (terminator != nullptr && unfinished_size() > 0) {
    const auto head = static_cast<std::size_t>(terminator - next);
    if (too_long(unfinished_->size() + head)) {
      ReleaseUnfinished();
      return {Status::kOverflow, consumed()};
    }
    unfinished_->append(next, head);
    const bool go_on = on_piece(std::string_view(*unfinished_));
    ReleaseUnfinished();
    next = terminator + 1;
    if (!go_on) return {Status::kOk, consumed()};
    terminator = find_end(next);
  }
  // Pieces that lie whole inside the chunk are handed out without a copy.
  while (terminator != nullptr) {
    const auto size = static_cast<std::size_t>(terminator - next);
    if (too_long(size)) return {Status::kOverflow, consumed()};
    const bool go_on = on_piece(std::string_view(next, size));
    next = terminator + 1;
    if (!go_on) return {Status::kOk, consumed()};
    terminator = find_end(next);
  }
  const auto rest = static_cast<std::size_t>(end - next);
  if (too_long(unfinished_size() + rest)) {
    if (unfinished_ != nullptr) ReleaseUnfinished();
    return {Status::kOverflow, consumed()};
  }
  if (rest == 0) return {Status::kOk, chunk.size()};
  if (unfinished_ == nullptr) unfinished_ = std::make_unique<std::string>();
  unfinished_->append(next, rest);
  return {Status::kOk, chunk.size()};
}

}  // namespace oxli::protocol

#endif  // OXLI_PROTOCOL_REASSEMBLER_H_
