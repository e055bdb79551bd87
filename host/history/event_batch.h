#ifndef OXLI_HOST_HISTORY_EVENT_BATCH_H_
#define OXLI_HOST_HISTORY_EVENT_BATCH_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace oxli::history {

// Events on their way to the file, their bytes copied into one buffer. The
// room's thread fills a batch and the writer's thread takes it whole, so the
// two never share an event's bytes, count references to them from both
// sides, or free what the other allocated, event by event.
class EventBatch {
 public:
  struct Entry {
    std::uint64_t seq = 0;
    std::uint64_t ms = 0;
    std::string_view bytes;
  };

  void Add(std::uint64_t seq, std::uint64_t ms, std::string_view bytes);
  // Empties it, keeping what it allocated for the next batch unless a burst
  // made that large.
  void Clear();

  bool empty() const { return records_.empty(); }
  std::size_t size() const { return records_.size(); }
  // Valid until the batch changes.
  Entry operator[](std::size_t at) const;
  // The number of the newest event; the batch must not be empty.
  std::uint64_t last_seq() const { return records_.back().seq; }

 private:
  static constexpr std::size_t kKeptBytes = 1 << 20;

  struct Record {
    std::uint64_t seq;
    std::uint64_t ms;
    std::size_t offset;
    std::size_t size;
  };
  std::vector<Record> records_;
  std::string bytes_;
};

}  // namespace oxli::history

#endif  // OXLI_HOST_HISTORY_EVENT_BATCH_H_
