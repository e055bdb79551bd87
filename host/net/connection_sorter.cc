#include "host/net/connection_sorter.h"

#include <algorithm>
#include <cstring>

#include "base/connection_guard.h"
#include "base/thread_check.h"

namespace oxli::host {

ConnectionSorter::ConnectionSorter(boost::asio::io_context& io, Wait wait,
                                   std::span<char> read_buffer, Hooks hooks)
    : io_(io),
      wait_(wait),
      read_buffer_(read_buffer),
      hooks_(std::move(hooks)),
      deadlines_(
          io, [this](const DeadlineQueue::Entry& due) { OnDeadline(due); }) {}

ConnectionSorter::~ConnectionSorter() = default;

// The sum covers the entry without its socket, its deadline and its index in the free list, so a
// field added to Undecided counts here, padding included.
static_assert(ConnectionSorter::kBytesBeyondSocket <= 64,
              "an undecided connection costs at most 64 bytes beside its "
              "socket");

void ConnectionSorter::Add(Socket socket, Ticket ticket,
                           std::uint64_t log_position, bool secure) {
  OXLI_EXPECT_THREAD(io_.get_executor());
  std::uint32_t index;
  if (free_.empty()) {
    index = static_cast<std::uint32_t>(undecided_.size());
    undecided_.emplace_back(io_);
  } else {
    index = free_.back();
    free_.pop_back();
  }
  Undecided& undecided = undecided_[index];
  undecided.socket = std::move(socket);
  undecided.ticket = std::move(ticket);
  undecided.log_position = log_position;
  if (++next_serial_ == 0) ++next_serial_;
  undecided.serial = next_serial_;
  undecided.kept_size = 0;
  undecided.secure = secure;
  if (secure) secure_log_positions_.insert(log_position);
  ++count_;
  boost::system::error_code ignored;
  undecided.socket.non_blocking(true, ignored);
  deadlines_.Push(std::chrono::steady_clock::now() + wait_.duration, index,
                  undecided.serial);
  WaitForFirstBytes(index);
}

std::optional<std::uint64_t> ConnectionSorter::OldestLogPosition() {
  OXLI_EXPECT_THREAD(io_.get_executor());
  std::optional<std::uint64_t> oldest;
  if (!secure_log_positions_.empty()) oldest = *secure_log_positions_.begin();
  while (const DeadlineQueue::Entry* soonest = deadlines_.Soonest()) {
    if (const Undecided* undecided = Find(soonest->index, soonest->serial)) {
      if (!oldest || undecided->log_position < *oldest) {
        oldest = undecided->log_position;
      }
      break;
    }
    deadlines_.Pop();
  }
  return oldest;
}

void ConnectionSorter::CloseAll() {
  OXLI_EXPECT_THREAD(io_.get_executor());
  boost::system::error_code ignored;
  for (Undecided& undecided : undecided_) undecided.socket.close(ignored);
  std::vector<Undecided>().swap(undecided_);
  std::vector<std::uint32_t>().swap(free_);
  count_ = 0;
  deadlines_.Clear();
  secure_log_positions_.clear();
}

ConnectionSorter::Undecided* ConnectionSorter::Find(std::uint32_t index,
                                                    std::uint32_t serial) {
  // The index is checked first, because a handler can outlive the table, which Take and CloseAll
  // release.
  if (index >= undecided_.size() || undecided_[index].serial != serial) {
    return nullptr;
  }
  return &undecided_[index];
}

void ConnectionSorter::WaitForFirstBytes(std::uint32_t index) {
  Undecided& undecided = undecided_[index];
  const std::uint32_t serial = undecided.serial;
  undecided.socket.async_wait(
      Socket::wait_read,
      base::Guarded(
          [this, index, serial](const boost::system::error_code& error) {
            OnReadable(index, serial, error);
          },
          [this, index, serial] {
            // The exception may come from a hook, after Take freed the entry. The index may then
            // belong to another connection or to none, so the serial must still match.
            if (Find(index, serial) != nullptr) Drop(index);
          }));
}

void ConnectionSorter::OnReadable(std::uint32_t index, std::uint32_t serial,
                                  const boost::system::error_code& error) {
  OXLI_EXPECT_THREAD(io_.get_executor());
  Undecided* undecided = Find(index, serial);
  if (undecided == nullptr) return;
  // What was kept goes first, the new bytes after it.
  std::memcpy(read_buffer_.data(), undecided->kept.data(),
              undecided->kept_size);
  boost::system::error_code read_error = error;
  std::size_t size = 0;
  if (!read_error) {
    // Reading behind the kept bytes gives one contiguous view: with "PO" kept, "ST /" lands at
    // offset 2 and "POST /" is classified.
    size = undecided->socket.read_some(
        boost::asio::buffer(read_buffer_.data() + undecided->kept_size,
                            read_buffer_.size() - undecided->kept_size),
        read_error);
  }
  if (read_error == boost::asio::error::would_block) {
    WaitForFirstBytes(index);
    return;
  }
  // Closed before it was anything: no trace.
  if (read_error) {
    Drop(index);
    return;
  }
  const std::string_view bytes(read_buffer_.data(),
                               undecided->kept_size + size);
  const FirstBytes kind = ClassifyFirstBytes(bytes);
  if (kind == FirstBytes::kUndecided) {
    // Only a proper start of a method or a record header is undecided, so
    // it always fits.
    undecided->kept_size = static_cast<std::uint8_t>(
        std::min(bytes.size(), undecided->kept.size()));
    // Other readers overwrite the shared buffer, so the bytes are saved before this handler
    // returns. The view starts with those kept earlier, so the copy replaces them whole.
    std::memcpy(undecided->kept.data(), bytes.data(), undecided->kept_size);
    WaitForFirstBytes(index);
    return;
  }
  Decide(index, kind, bytes);
}

void ConnectionSorter::OnDeadline(const DeadlineQueue::Entry& due) {
  Undecided* undecided = Find(due.index, due.serial);
  if (undecided == nullptr) return;
  if (!wait_.silent_becomes_room_client) {
    // The room would close it for not joining: it goes now, unseen.
    Drop(due.index);
    return;
  }
  const std::string_view kept(undecided->kept.data(), undecided->kept_size);
  // The kept bytes move to the read buffer, as the entry is reused.
  std::memcpy(read_buffer_.data(), kept.data(), kept.size());
  // The kept bytes may be none at all or a beginning such as "GE"; the hook gets them as they are.
  Decide(due.index, FirstBytes::kRoomClient,
         std::string_view(read_buffer_.data(), kept.size()));
}

void ConnectionSorter::Decide(std::uint32_t index, FirstBytes kind,
                              std::string_view bytes) {
  Undecided& undecided = undecided_[index];
  Ticket ticket = std::move(undecided.ticket);
  const std::uint64_t log_position = undecided.log_position;
  const bool secure = undecided.secure;
  Socket socket = Take(undecided, index);
  switch (kind) {
    case FirstBytes::kHttp:
      hooks_.http(std::move(socket), std::move(ticket), bytes, secure);
      return;
    case FirstBytes::kTls:
      // Where TLS is not served, or inside TLS already, the ClientHello
      // reaches the room as any other bytes would, and the room closes it
      // as a client that never joins.
      if (hooks_.tls && !secure) {
        hooks_.tls(std::move(socket), std::move(ticket), log_position, bytes);
        return;
      }
      [[fallthrough]];
    case FirstBytes::kRoomClient:
    case FirstBytes::kUndecided:
      hooks_.room_client(std::move(socket), std::move(ticket), log_position,
                         bytes, secure);
      return;
  }
}

void ConnectionSorter::Drop(std::uint32_t index) {
  Undecided& undecided = undecided_[index];
  // A free entry can stay in the table while others wait, so the ticket is cleared here rather
  // than left in it.
  undecided.ticket = Ticket();
  Socket socket = Take(undecided, index);
  boost::system::error_code ignored;
  socket.close(ignored);
}

ConnectionSorter::Socket ConnectionSorter::Take(Undecided& undecided,
                                                std::uint32_t index) {
  boost::system::error_code ignored;
  undecided.socket.cancel(ignored);
  Socket socket = std::move(undecided.socket);
  if (undecided.secure) {
    secure_log_positions_.erase(
        secure_log_positions_.find(undecided.log_position));
    undecided.secure = false;
  }
  undecided.serial = 0;
  undecided.kept_size = 0;
  free_.push_back(index);
  // Once none waits, the table and its deadlines go: a storm's peak is not
  // kept.
  if (--count_ == 0) {
    std::vector<Undecided>().swap(undecided_);
    std::vector<std::uint32_t>().swap(free_);
    deadlines_.Clear();
    secure_log_positions_.clear();
  }
  return socket;
}

}  // namespace oxli::host
