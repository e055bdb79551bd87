#include "host/output/room_output.h"

#include <algorithm>

#include "base/platform.h"
#include "base/thread_check.h"
#include "host/bytes/websocket_frame.h"
#include "protocol/limits.h"

namespace oxli::host {
namespace {

// Rounds of arrivals a flush may wait for while clients keep sending, and
// bytes it may let build up meanwhile (join storms queue a user list per
// newcomer; held back long, they would all be in memory at once).
constexpr int kMaxFlushDeferrals = 8;
constexpr std::size_t kMaxUnflushedBytes = 256 * 1024;
// After this much output, once the room has been quiet for a while, memory
// the burst left free goes back to the system: a join storm's user lists
// would otherwise stay in the process's footprint for good.
constexpr std::size_t kTrimAfterBytes = 1024 * 1024;
constexpr std::chrono::milliseconds kQuietBeforeTrim{250};

}  // namespace

RoomOutput::RoomOutput(boost::asio::io_context& io, int writer_threads,
                       ClientOutput::Owner& owner)
    : io_(io), writers_(io, writer_threads, owner), trim_timer_(io) {}

RoomOutput::~RoomOutput() = default;

std::shared_ptr<ClientOutput> RoomOutput::Open(ClientOutput::Socket socket,
                                               int id, bool framed) {
  OXLI_EXPECT_THREAD(io_.get_executor());
  auto output = std::make_shared<ClientOutput>(std::move(socket), writers_, id);
  output->place.framed = framed;
  ++OpenCountOf(output->place);
  output->place.log_position = LogOf(output->place).end();
  output->place.index = static_cast<std::uint32_t>(open_.size());
  open_.push_back(output);
  return output;
}

std::shared_ptr<ClientOutput> RoomOutput::OpenFrom(ClientOutput::Socket socket,
                                                   int id,
                                                   std::uint64_t log_position) {
  std::shared_ptr<ClientOutput> output = Open(std::move(socket), id);
  output->place.log_position = log_position;
  // Its broadcasts so far go out with the next flush, which walks the
  // outputs only when the log moved since the last walk.
  if (log_position != broadcasts_.end()) {
    log_forgotten_at_ = log_position;
    RequestFlush();
  }
  return output;
}

bool RoomOutput::Send(ClientOutput& output, const SharedBytes& bytes) {
  const SharedSlice whole{bytes, *bytes};
  return Send(output, std::span(&whole, 1));
}

bool RoomOutput::Send(ClientOutput& output,
                      std::span<const SharedSlice> pieces) {
  OXLI_EXPECT_THREAD(io_.get_executor());
  if (!output.open()) return false;
  std::size_t size = 0;
  for (const SharedSlice& piece : pieces) size += piece.bytes.size();
  // Broadcasts made before these bytes go out before them.
  if (!CatchUp(output) || !output.Fits(size)) return false;
  for (const SharedSlice& piece : pieces) {
    output.Queue(piece.owner, piece.bytes.data(), piece.bytes.size());
  }
  unflushed_bytes_ += size;
  Schedule(output);
  return true;
}

void RoomOutput::SendToAll(const SharedBytes& plain,
                           const SharedBytes& numbered) {
  OXLI_EXPECT_THREAD(io_.get_executor());
  // One copy per broadcast and log and nothing per client: each output
  // takes its log at the next flush, as one range per block.
  const auto append = [this](BroadcastBuffer& log, const std::string& bytes,
                             bool framed) {
    if (framed) {
      // Server frames are unmasked and no extension is negotiated, so the
      // frame is the same bytes for every browser.
      std::string header;
      AppendBinaryFrameHeader(bytes.size(), header);
      log.Append(header);
    }
    log.Append(bytes);
    unflushed_bytes_ += bytes.size();
  };
  append(broadcasts_, *plain, false);
  if (framed_open_ > 0) append(framed_broadcasts_, *plain, true);
  if (numbered != nullptr) {
    if (numbered_open_ > 0) append(numbered_broadcasts_, *numbered, false);
    if (numbered_framed_open_ > 0) {
      append(numbered_framed_broadcasts_, *numbered, true);
    }
  }
  RequestFlush();
}

bool RoomOutput::SetNumbered(ClientOutput& output) {
  OXLI_EXPECT_THREAD(io_.get_executor());
  if (!output.open() || !CatchUp(output)) return false;
  if (output.place.numbered) return true;
  --OpenCountOf(output.place);
  output.place.numbered = true;
  ++OpenCountOf(output.place);
  output.place.log_position = LogOf(output.place).end();
  return true;
}

BroadcastBuffer& RoomOutput::LogOf(const ClientOutput::Place& place) {
  if (place.numbered) {
    return place.framed ? numbered_framed_broadcasts_ : numbered_broadcasts_;
  }
  return place.framed ? framed_broadcasts_ : broadcasts_;
}

int& RoomOutput::OpenCountOf(const ClientOutput::Place& place) {
  if (place.numbered) {
    return place.framed ? numbered_framed_open_ : numbered_open_;
  }
  return place.framed ? framed_open_ : plain_open_;
}

void RoomOutput::Close(ClientOutput& output) {
  OXLI_EXPECT_THREAD(io_.get_executor());
  Forget(output);
  output.Close();
}

void RoomOutput::CloseAfterLastByte(ClientOutput& output) {
  OXLI_EXPECT_THREAD(io_.get_executor());
  if (!output.open()) return;
  if (!CatchUp(output)) {
    Close(output);
    return;
  }
  Forget(output);
  output.CloseAfterLastByte(kHalfClosedPatience);
}

bool RoomOutput::CatchUp(ClientOutput& output) {
  const BroadcastBuffer& log = LogOf(output.place);
  const std::uint64_t end = log.end();
  const std::uint64_t from = output.place.log_position;
  if (from == end) return true;
  // Bytes it is owed that are no longer kept were over its bound.
  if (from < log.begin() || !output.Fits(end - from)) return false;
  OutputQueue taken;
  log.Take(from, taken);
  output.Queue(std::move(taken));
  output.place.log_position = end;
  return true;
}

void RoomOutput::Forget(ClientOutput& output) {
  const std::size_t index = output.place.index;
  if (index >= open_.size() || open_[index].get() != &output) return;
  --OpenCountOf(output.place);
  if (walking_) {
    open_[index] = nullptr;
    return;
  }
  open_[index] = std::move(open_.back());
  open_[index]->place.index = static_cast<std::uint32_t>(index);
  open_.pop_back();
}

void RoomOutput::Schedule(ClientOutput& output) {
  if (output.place.scheduled) return;
  output.place.scheduled = true;
  to_hand_off_.push_back(output.shared_from_this());
  RequestFlush();
}

void RoomOutput::RequestFlush() {
  if (flush_posted_) return;
  flush_posted_ = true;
  flush_deferrals_ = 0;
  arrivals_at_flush_post_ = arrivals_;
  boost::asio::post(io_, [this] { FlushWrites(); });
}

void RoomOutput::FlushWrites() {
  // While clients keep sending, let the next round of arrivals join this
  // write: under load each write then carries many messages. Idle, the
  // flush waits for nothing; busy, for a bounded number of rounds.
  if (arrivals_ != arrivals_at_flush_post_ &&
      flush_deferrals_ < kMaxFlushDeferrals &&
      unflushed_bytes_ < kMaxUnflushedBytes) {
    ++flush_deferrals_;
    arrivals_at_flush_post_ = arrivals_;
    boost::asio::post(io_, [this] { FlushWrites(); });
    return;
  }
  flush_posted_ = false;
  bytes_since_trim_ += unflushed_bytes_;
  unflushed_bytes_ = 0;
  if (bytes_since_trim_ >= kTrimAfterBytes) TrimAfterBurst();
  if (broadcasts_.end() != log_forgotten_at_) {
    // An output over its bound fails here; its owner closes it, which only
    // clears its entry while the list is walked.
    walking_ = true;
    for (const std::shared_ptr<ClientOutput>& output : open_) {
      if (!output) continue;
      if (!CatchUp(*output)) {
        output->Fail();
      } else if (!output->place.scheduled) {
        output->place.scheduled = true;
        to_hand_off_.push_back(output);
      }
    }
    walking_ = false;
    if (std::erase(open_, nullptr) > 0) {
      for (std::size_t i = 0; i < open_.size(); ++i) {
        open_[i]->place.index = static_cast<std::uint32_t>(i);
      }
    }
    ForgetTakenLog();
  }
  std::vector<std::shared_ptr<ClientOutput>> batch;
  batch.swap(to_hand_off_);
  for (const std::shared_ptr<ClientOutput>& output : batch) {
    output->place.scheduled = false;
    output->HandOff();
  }
  writers_.Flush();
  batch.clear();
  // Keep the grown capacity for the next flush.
  if (to_hand_off_.empty()) to_hand_off_.swap(batch);
}

void RoomOutput::ForgetTakenLog() {
  const std::uint64_t end = broadcasts_.end();
  std::uint64_t keep_from = end;
  if (const std::optional<std::uint64_t> oldest =
          keep_log_from_ ? keep_log_from_() : std::nullopt) {
    const std::uint64_t bound = limits::kMaxQueuedOutput;
    keep_from = std::max(*oldest, end > bound ? end - bound : 0);
  }
  broadcasts_.ForgetBefore(keep_from);
  // A connection still being told apart takes the plain log only; it asks
  // for the extension, if at all, once it is a client.
  framed_broadcasts_.ForgetBefore(framed_broadcasts_.end());
  numbered_broadcasts_.ForgetBefore(numbered_broadcasts_.end());
  numbered_framed_broadcasts_.ForgetBefore(numbered_framed_broadcasts_.end());
  log_forgotten_at_ = end;
}

void RoomOutput::TrimAfterBurst() {
  // Each heavy flush pushes the trim back, so it runs once things calm.
  trim_timer_.expires_after(kQuietBeforeTrim);
  trim_timer_.async_wait([this](const boost::system::error_code& error) {
    if (error) return;
    bytes_since_trim_ = 0;
    // The hand-off list grew to the burst's peak, as many entries as
    // clients; a quiet room needs none of it.
    if (to_hand_off_.empty()) {
      std::vector<std::shared_ptr<ClientOutput>>().swap(to_hand_off_);
    }
    writers_.ReleaseIdleMemory([] { base::platform::ReleaseFreeMemory(); });
  });
}

}  // namespace oxli::host
