#ifndef OXLI_HOST_BYTES_OUTPUT_QUEUE_H_
#define OXLI_HOST_BYTES_OUTPUT_QUEUE_H_

#include <boost/asio/buffer.hpp>
#include <boost/container/vector.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace oxli::host {

// Bytes waiting to go to one client, as ranges of buffers that others share.
// A range that continues the last one in the same buffer extends it instead
// of adding another, so a run of broadcasts leaves as one piece of memory and
// queuing costs neither an allocation nor a copy.
class OutputQueue {
 public:
  // Keeps the buffer alive for as long as part of it is queued.
  using Owner = std::shared_ptr<const void>;

  OutputQueue() = default;
  // The queue moved from is left empty.
  OutputQueue(OutputQueue&& other) noexcept;
  OutputQueue& operator=(OutputQueue&& other) noexcept;

  void Append(const Owner& owner, const char* data, std::size_t size);
  // Moves everything queued in other to the end of this queue.
  void Append(OutputQueue&& other);

  // Appends the front ranges, at most max_buffers of them, for one gather
  // write; returns how many bytes they hold.
  std::size_t Gather(std::vector<boost::asio::const_buffer>& buffers,
                     std::size_t max_buffers) const;

  // Drops bytes that were written from the front.
  void Consume(std::size_t bytes);

  // Drops everything and gives the memory back.
  void Clear();

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  struct Range {
    Owner owner;
    const char* data;
    std::size_t size;
  };

  // Every client has two queues, so their counts are kept narrow: what one
  // holds stays far below 4 GiB (limits::kMaxQueuedOutput).
  using Ranges = boost::container::vector<
      Range, void,
      boost::container::vector_options_t<
          boost::container::stored_size<std::uint32_t>>>;

  Ranges ranges_;
  // Ranges before this one are written already; erasing them is left for
  // when the queue runs empty, so consuming never shifts the vector.
  std::uint32_t first_ = 0;
  std::uint32_t size_ = 0;
};

}  // namespace oxli::host

#endif  // OXLI_HOST_BYTES_OUTPUT_QUEUE_H_
