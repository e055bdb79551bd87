#include "host/chat_host.h"

#include <algorithm>
#include <future>

#include "host/platform.h"
#include "protocol/wire_format.h"

namespace oxli::host {

namespace {

// Fan-out spends nearly all of its time in the system calls that write to
// clients, so those get threads of their own where there are cores to spare.
// Past four, the benchmark's load gained nothing more.
int WriterThreads() { return std::clamp(platform::UsableCores() - 1, 0, 4); }

}  // namespace

ChatHost::ChatHost(RoomView& view)
    : work_(boost::asio::make_work_guard(io_)),
      sockets_(io_, room_, WriterThreads()),
      room_(sockets_, view),
      network_thread_([this] { io_.run(); }) {
  platform::ServeLargeBlocksFromSystem();
}

ChatHost::~ChatHost() { Shutdown(); }

void ChatHost::SetListenAddress(
    std::optional<boost::asio::ip::address> address) {
  boost::asio::post(io_,
                    [this, address] { sockets_.SetListenAddress(address); });
}

std::error_code ChatHost::StartListening(std::uint16_t port,
                                         std::string nickname) {
  std::promise<std::error_code> answer;
  std::future<std::error_code> result = answer.get_future();
  boost::asio::post(io_, [this, port, &nickname, &answer] {
    answer.set_value(room_.Start(port, std::move(nickname)));
  });
  return result.get();
}

bool ChatHost::SendHostLine(std::string_view typed) {
  std::string text = protocol::RemoveFramingBytes(typed);
  if (protocol::TrimSpaces(text).empty()) return false;
  boost::asio::post(
      io_, [this, text = std::move(text)] { room_.SendHostLine(text); });
  return true;
}

void ChatHost::Shutdown() {
  if (!network_thread_.joinable()) return;
  boost::asio::post(io_, [this] {
    room_.Shutdown();
    io_.stop();
  });
  network_thread_.join();
}

std::string ChatHost::LocalIP() const {
  return platform::FirstNonLoopbackIPv4();
}

}  // namespace oxli::host
