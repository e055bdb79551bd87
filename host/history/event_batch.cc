#include "host/history/event_batch.h"

namespace oxli::history {

void EventBatch::Add(std::uint64_t seq, std::uint64_t ms,
                     std::string_view bytes) {
  records_.push_back({seq, ms, bytes_.size(), bytes.size()});
  bytes_.append(bytes);
}

void EventBatch::Clear() {
  if (bytes_.capacity() > kKeptBytes) {
    *this = EventBatch();
    return;
  }
  records_.clear();
  bytes_.clear();
}

EventBatch::Entry EventBatch::operator[](std::size_t at) const {
  const Record& record = records_[at];
  return {record.seq, record.ms,
          std::string_view(bytes_).substr(record.offset, record.size)};
}

}  // namespace oxli::history
