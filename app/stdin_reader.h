#ifndef OXLI_APP_STDIN_READER_H_
#define OXLI_APP_STDIN_READER_H_

#include <functional>
#include <memory>
#include <string>

namespace oxli::app {

// Hands each line of standard input (without its CR LF or LF) to on_line,
// and calls on_end once input ends, both on a thread of its own. That thread
// cannot be woken from a blocking read, so it is left to end with the
// process; after Detach (or destruction) it calls neither again.
class StdinReader {
 public:
  using OnLine = std::function<void(const std::string& line)>;

  explicit StdinReader(OnLine on_line, std::function<void()> on_end = {});
  ~StdinReader();

  StdinReader(const StdinReader&) = delete;
  StdinReader& operator=(const StdinReader&) = delete;

  // Any thread; waits for a call in progress to end.
  void Detach();

 private:
  struct Target;
  std::shared_ptr<Target> target_;
};

}  // namespace oxli::app

#endif  // OXLI_APP_STDIN_READER_H_
