#ifndef OXLI_HOST_OUTPUT_OUTPUT_WRITERS_H_
#define OXLI_HOST_OUTPUT_OUTPUT_WRITERS_H_

#include <boost/asio.hpp>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "base/thread_annotations.h"
#include "host/bytes/output_queue.h"
#include "host/output/client_output.h"

namespace oxli::host {

// The threads that write client output, so that the system calls fan-out
// costs (one per client per write) are spread over cores while the room and
// its state stay on the network thread. Each client is written by one
// writer, in the order its output was handed over.
//
// The network thread stages hand-overs and passes them with Flush: per
// writer, one lock of its inbox and at most one wake-up, however many
// clients it serves.
class OutputWriters {
 public:
  // count threads (at least one); network is the io_context whose thread
  // hands output over and hears back; owner is told of every output that
  // failed.
  OutputWriters(boost::asio::io_context& network, int count,
                ClientOutput::Owner& owner);
  ~OutputWriters();

  OutputWriters(const OutputWriters&) = delete;
  OutputWriters& operator=(const OutputWriters&) = delete;

  int WriterFor(int id) const;
  boost::asio::io_context& network() { return network_; }
  ClientOutput::Owner& owner() { return owner_; }

  // Network thread, as every method below.
  void Hand(const std::shared_ptr<ClientOutput>& output, OutputQueue bytes);
  // The socket can take more again.
  void Writable(const std::shared_ptr<ClientOutput>& output);
  // Retire once everything handed over before is written.
  void Finish(const std::shared_ptr<ClientOutput>& output);
  // Drop what waits and send nothing more; answered with OnRetired.
  void Retire(const std::shared_ptr<ClientOutput>& output);

  void Flush();

  // Once the room is quiet: every writer gives back the memory its
  // hand-over lists kept from a burst, and the last one to do so runs then
  // (on its own thread).
  void ReleaseIdleMemory(std::function<void()> then);

 private:
  struct Item {
    enum class Kind { kOutput, kWritable, kFinish, kRetire };
    std::shared_ptr<ClientOutput> output;
    OutputQueue bytes;
    Kind kind;
  };
  struct Writer {
    boost::asio::io_context io;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type>
        work{boost::asio::make_work_guard(io)};
    // Network thread: filled between flushes.
    std::vector<Item> staged;
    // The one lock between the network thread and a writer.
    base::Mutex mutex;
    std::vector<Item> inbox OXLI_GUARDED_BY(mutex);
    bool woken OXLI_GUARDED_BY(mutex) = false;
    // Writer thread only.
    std::vector<Item> taken;
    std::vector<std::shared_ptr<ClientOutput>> dirty;
    std::thread thread;
  };

  void Stage(const std::shared_ptr<ClientOutput>& output, OutputQueue bytes,
             Item::Kind kind);
  void Drain(Writer& writer);
  template <typename Answer>
  void Tell(const std::shared_ptr<ClientOutput>& output, Answer answer);

  boost::asio::io_context& network_;
  ClientOutput::Owner& owner_;
  std::vector<std::unique_ptr<Writer>> writers_;
};

}  // namespace oxli::host

#endif  // OXLI_HOST_OUTPUT_OUTPUT_WRITERS_H_
