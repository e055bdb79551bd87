#ifndef OXLI_HOST_OUTPUT_WRITERS_H_
#define OXLI_HOST_OUTPUT_WRITERS_H_

#include <atomic>
#include <boost/asio.hpp>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "host/output_queue.h"

namespace oxli::host {

// Threads that write queued output to client sockets, so that the system
// calls fan-out costs (one per client per write) are spread over several
// cores while the room and its state stay on the network thread. Each
// connection is written by one writer, in the order its output was handed
// over, so every client still receives everything in room order.
//
// The network thread hands output over and learns back, through posts to its
// io_context, when a socket is full, when writing failed and when a writer is
// done with a connection; only then may the network thread close the socket,
// so a writer never writes to a descriptor that was closed and given out
// again.
class OutputWriters {
 public:
  // One connection as its writer sees it. It lives inside the caller's own
  // record of the connection; a StreamPtr keeps that record alive.
  class Stream {
   public:
    Stream(boost::asio::ip::tcp::socket::native_handle_type handle, int slot,
           int writer)
        : handle_(handle), slot_(slot), writer_(writer) {}

    int slot() const { return slot_; }

    // Bytes written to the socket so far; read by the network thread to
    // bound what is queued.
    std::size_t written() const {
      return written_.load(std::memory_order_relaxed);
    }

   private:
    friend class OutputWriters;

    const boost::asio::ip::tcp::socket::native_handle_type handle_;
    const int slot_;
    const int writer_;
    std::atomic<std::size_t> written_{0};
    // Writer thread only.
    OutputQueue pending_;
    bool blocked_ = false;
    bool dirty_ = false;
    bool done_ = false;
  };
  using StreamPtr = std::shared_ptr<Stream>;

  // Raised on the network thread.
  struct Reports {
    // The socket took less than it was given: call Writable once it can
    // take more.
    std::function<void(const StreamPtr&)> blocked;
    // Writing failed; the writer sends nothing more.
    std::function<void(const StreamPtr&)> failed;
    // The writer is done with the stream after Retire.
    std::function<void(const StreamPtr&)> retired;
  };

  // count threads, each writing for a share of the connections.
  OutputWriters(boost::asio::io_context& network, int count, Reports reports);
  ~OutputWriters();

  OutputWriters(const OutputWriters&) = delete;
  OutputWriters& operator=(const OutputWriters&) = delete;

  // The writer a new connection's Stream is for; network thread, as every
  // method below.
  int WriterFor(int slot) const;

  // Output for the stream; it leaves with the next Flush.
  void Hand(const StreamPtr& stream, OutputQueue output);
  // The socket can take more again.
  void Writable(const StreamPtr& stream);
  // Drop what is queued and send nothing more; answered by Reports::retired.
  void Retire(const StreamPtr& stream);

  // Passes everything handed over since the last Flush to the writers: one
  // lock and at most one wake-up per writer.
  void Flush();

 private:
  struct Item {
    enum class Kind { kOutput, kWritable, kRetire };
    StreamPtr stream;
    OutputQueue output;
    Kind kind;
  };
  struct Writer {
    boost::asio::io_context io;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type>
        work{boost::asio::make_work_guard(io)};
    // Filled by the network thread between flushes.
    std::vector<Item> staged;
    std::mutex mutex;
    std::vector<Item> inbox;  // guarded by mutex
    bool woken = false;       // guarded by mutex
    // Writer thread only.
    std::vector<Item> taken;
    std::vector<StreamPtr> dirty;
    std::vector<boost::asio::const_buffer> gather;
    std::thread thread;
  };

  void Stage(const StreamPtr& stream, OutputQueue output, Item::Kind kind);
  void Drain(Writer& writer);
  void Write(Writer& writer, const StreamPtr& stream);
  void Report(const std::function<void(const StreamPtr&)>& report,
              const StreamPtr& stream);

  boost::asio::io_context& network_;
  const Reports reports_;
  std::vector<std::unique_ptr<Writer>> writers_;
};

}  // namespace oxli::host

#endif  // OXLI_HOST_OUTPUT_WRITERS_H_
