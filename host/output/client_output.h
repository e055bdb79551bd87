#ifndef OXLI_HOST_OUTPUT_CLIENT_OUTPUT_H_
#define OXLI_HOST_OUTPUT_CLIENT_OUTPUT_H_

#include <atomic>
#include <boost/asio.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "host/bytes/output_queue.h"

namespace oxli::host {

class OutputWriters;

// One client's output: the bytes queued for it, the bound on what may wait,
// and the hand-off to the writer thread that sends them. It owns the
// client's socket, because the descriptor may only close once that writer
// has let go of it; the socket component reads through socket().
//
// Every client is written the same way whatever the machine: the network
// thread queues and hands over, one writer thread (OutputWriters) writes, and
// tells the network thread when the socket is full, when writing failed and
// when it is done. Bytes leave in the order they were queued.
//
// The unit knows nothing of what the bytes are. A second kind of client (a
// browser, whose bytes are WebSocket frames) plugs in the same way: whoever
// builds its frames queues them here, a frame shared by many clients as one
// buffer with its Owner, as broadcasts are shared.
//
// Network thread (the one running the socket's io_context), unless a method
// says otherwise.
class ClientOutput : public std::enable_shared_from_this<ClientOutput> {
 public:
  using Executor = boost::asio::io_context::executor_type;
  using Socket =
      boost::asio::basic_stream_socket<boost::asio::ip::tcp, Executor>;

  // Told on the network thread when writing failed (the peer is gone). The
  // output sends nothing more; the owner closes it.
  class Owner {
   public:
    virtual void OnOutputFailed(int id) = 0;

   protected:
    ~Owner() = default;
  };

  // id names the client to the writers' owner and picks its writer.
  ClientOutput(Socket socket, OutputWriters& writers, int id);
  ~ClientOutput();

  ClientOutput(const ClientOutput&) = delete;
  ClientOutput& operator=(const ClientOutput&) = delete;

  Socket& socket() { return socket_; }
  int id() const { return id_; }

  // Whether more bytes fit under the bound (limits::kMaxQueuedOutput)
  // beside those queued and not yet written.
  bool Fits(std::uint64_t more) const;
  // Bytes queued and not yet written.
  std::uint64_t waiting() const;

  // Queues bytes; owner keeps the buffer alive while they wait. The caller
  // checked Fits.
  void Queue(const OutputQueue::Owner& owner, const char* data,
             std::size_t size);
  void Queue(OutputQueue more);

  // Passes what was queued since the last hand-off to the writer; it leaves
  // with the writers' next Flush.
  void HandOff();

  // Tells the owner that the output failed; nothing more is sent.
  void Fail();

  // Ends at once, dropping what waits: the peer sees the end now, the
  // descriptor closes once the writer has let go of it.
  void Close();

  // Sends everything queued, then ends as Close does; after patience it ends
  // anyway. Nothing more may be queued.
  void CloseAfterLastByte(std::chrono::milliseconds patience);

  // The descriptor is closed: nothing of this output is left anywhere.
  bool closed() const { return state_ == State::kClosed; }
  bool open() const { return state_ == State::kOpen; }

  // Kept for the room's output side (RoomOutput): how far this output has
  // taken the broadcast log, its place in the list of open outputs, and
  // whether a hand-off is due at the next flush.
  struct Place {
    std::uint64_t log_position = 0;
    std::uint32_t index = 0;
    // A browser's: it takes the log of WebSocket frames.
    bool framed = false;
    // An extension client's: it takes the log of numbered events.
    bool numbered = false;
    bool scheduled = false;
  };
  Place place;

 private:
  friend class OutputWriters;

  enum class State : std::uint8_t { kOpen, kFinishing, kRetiring, kClosed };

  // Answers from the writer, posted to the network thread.
  void OnBlocked();
  void OnWriteFailed();
  void OnRetired();

  // Writer thread: writes what is pending until it is all gone, the socket
  // is full or writing fails.
  void WritePending();

  // Ordered so that no padding lies between members, and what every output
  // has the same of (its owner, the writers' count) is reached through
  // writers_: there is one per client.
  Socket socket_;
  // Taken once, so the writer thread never touches the socket object.
  const Socket::native_handle_type handle_;
  const int id_;
  OutputWriters& writers_;
  // Queued since the last hand-off.
  OutputQueue unflushed_;
  // Everything ever queued; less written_, what waits.
  std::uint64_t queued_total_ = 0;
  std::unique_ptr<boost::asio::steady_timer> patience_;

  // Written by the writer thread, read by the network thread.
  std::atomic<std::uint64_t> written_{0};

  // Writer thread only.
  OutputQueue pending_;

  State state_ = State::kOpen;
  // Writer thread only.
  bool blocked_ = false;
  bool dirty_ = false;
  bool done_ = false;
  bool finishing_ = false;
};

}  // namespace oxli::host

#endif  // OXLI_HOST_OUTPUT_CLIENT_OUTPUT_H_
