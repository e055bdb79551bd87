#include "app/stdin_reader.h"

#include <iostream>
#include <mutex>
#include <thread>
#include <utility>

namespace oxli::app {

struct StdinReader::Target {
  std::mutex mutex;
  bool detached = false;  // guarded by mutex
  OnLine on_line;
  std::function<void()> on_end;
};

StdinReader::StdinReader(OnLine on_line, std::function<void()> on_end)
    : target_(std::make_shared<Target>()) {
  target_->on_line = std::move(on_line);
  target_->on_end = std::move(on_end);
  // Tied, each read would first flush stdout from this thread, while the
  // console writes it from its own, and wait there with a console nobody
  // reads.
  std::cin.tie(nullptr);
  std::thread([target = target_] {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::lock_guard lock(target->mutex);
      if (target->detached) return;
      target->on_line(line);
    }
    std::lock_guard lock(target->mutex);
    if (!target->detached && target->on_end) target->on_end();
  }).detach();
}

StdinReader::~StdinReader() { Detach(); }

void StdinReader::Detach() {
  std::lock_guard lock(target_->mutex);
  target_->detached = true;
}

}  // namespace oxli::app
