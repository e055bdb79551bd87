#include "host/chat_host.h"

#include <algorithm>
#include <chrono>
#include <future>

#include "host/platform.h"
#include "protocol/wire_format.h"

namespace oxli::host {

namespace {

// Fan-out spends nearly all of its time in the system calls that write to
// clients, so those get threads of their own where there are cores to spare.
// Past four, the benchmark's load gained nothing more.
int WriterThreads() { return std::clamp(platform::UsableCores() - 1, 0, 4); }

// Join deadlines are whole seconds, so a coarse sweep keeps them closely
// enough, with no timer per connection.
constexpr std::chrono::seconds kSweepInterval{1};

}  // namespace

ChatHost::ChatHost(RoomView& view, RoomLimits limits,
                   std::chrono::milliseconds request_deadline)
    : work_(boost::asio::make_work_guard(io_)),
      sockets_(io_, room_, WriterThreads(), request_deadline),
      room_(sockets_, view, limits),
      sweep_timer_(io_),
      network_thread_([this] { io_.run(); }) {
  platform::ServeLargeBlocksFromSystem();
  boost::asio::post(io_, [this] { ScheduleSweep(); });
}

void ChatHost::ScheduleSweep() {
  sweep_timer_.expires_after(kSweepInterval);
  sweep_timer_.async_wait([this](const boost::system::error_code& error) {
    if (error) return;
    room_.Sweep();
    ScheduleSweep();
  });
}

template <typename Call>
void ChatHost::OnRoom(Call call) {
  boost::asio::post(io_, [this, call = std::move(call)] { call(room_); });
}

void ChatHost::Kick(std::string_view name) {
  OnRoom(
      [name = std::string(name)](Room& room) { room.commands().Kick(name); });
}

void ChatHost::Ban(std::string_view name_or_address) {
  OnRoom([target = std::string(name_or_address)](Room& room) {
    room.commands().Ban(target);
  });
}

void ChatHost::Unban(std::string_view address) {
  OnRoom([address = std::string(address)](Room& room) {
    room.commands().Unban(address);
  });
}

void ChatHost::ListBans() {
  OnRoom([](Room& room) { room.commands().ListBans(); });
}

void ChatHost::Who() {
  OnRoom([](Room& room) { room.commands().Who(); });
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
    sweep_timer_.cancel();
    room_.Shutdown();
    io_.stop();
  });
  network_thread_.join();
}

std::string ChatHost::LocalIP() const {
  return platform::FirstNonLoopbackIPv4();
}

}  // namespace oxli::host
