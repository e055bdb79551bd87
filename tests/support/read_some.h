#ifndef OXLI_TESTS_SUPPORT_READ_SOME_H_
#define OXLI_TESTS_SUPPORT_READ_SOME_H_

#include <boost/asio/buffer.hpp>
#include <boost/system/error_code.hpp>
#include <chrono>
#include <cstddef>
#include <string>

namespace oxli::testing {

// What one read with a deadline came to.
struct ReadOutcome {
  // The read ended before the deadline.
  bool in_time = false;
  // Why it ended, when in time: the peer's end or a failure.
  boost::system::error_code error;
};

// Reads once from stream into chunk, running the test's io with
// run_until(done, by) until the read ends or the deadline passes, and
// appends what arrived to received.
template <typename Stream, typename RunUntil>
ReadOutcome ReadSomeInto(Stream& stream, boost::asio::mutable_buffer chunk,
                         std::string& received,
                         std::chrono::steady_clock::time_point by,
                         RunUntil run_until) {
  bool done = false;
  ReadOutcome outcome;
  std::size_t size = 0;
  stream.async_read_some(
      chunk, [&](const boost::system::error_code& error, std::size_t n) {
        outcome.error = error;
        size = n;
        done = true;
      });
  outcome.in_time = run_until(done, by);
  received.append(static_cast<const char*>(chunk.data()), size);
  return outcome;
}

}  // namespace oxli::testing

#endif  // OXLI_TESTS_SUPPORT_READ_SOME_H_
