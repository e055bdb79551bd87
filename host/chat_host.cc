#include "host/chat_host.h"

#include <algorithm>
#include <boost/asio.hpp>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include "base/platform.h"
#include "base/thread_check.h"
#include "host/history/sqlite_history.h"
#include "host/net/asio_socket_component.h"
#include "host/password_gate.h"
#include "host/room/memory_history.h"
#include "host/room/room.h"
#include "protocol/wire_format.h"

namespace oxli::host {
namespace {

// Fan-out spends nearly all of its time in the system calls that write to
// clients, so those run on writer threads, one core left to the room. Past
// four, the benchmark's load gained nothing more.
int WriterThreads() {
  // One usable core gives 0, raised to 1; four give 3; eight give 7, cut to 4.
  return std::clamp(base::platform::UsableCores() - 1, 1, 4);
}

// Join deadlines are whole seconds, so a coarse sweep keeps them closely
// enough, with no timer per connection.
constexpr std::chrono::seconds kSweepInterval{1};

// How long a closing room lets the extension's goodbyes leave before the
// network thread stops.
constexpr std::chrono::milliseconds kGoodbyeGrace{250};

}  // namespace

struct ChatHost::Network {
  Network(RoomView& view, RoomLimits limits,
          std::chrono::milliseconds request_deadline)
      : work(boost::asio::make_work_guard(io)),
        sockets(io, room, WriterThreads(), limits, request_deadline),
        room(sockets, view, limits),
        sweep_timer(io),
        thread([this] {
          base::platform::NameThisThread("oxli-network");
          io.run();
        }) {
    // Posted rather than called, so that the timer is touched only on the network thread, as in
    // Shutdown.
    boost::asio::post(io, [this] { ScheduleSweep(); });
  }

  void ScheduleSweep() {
    sweep_timer.expires_after(kSweepInterval);
    sweep_timer.async_wait([this](const boost::system::error_code& error) {
      // Cancelling the timer in Shutdown ends up here with an error and breaks the chain of
      // sweeps.
      if (error) return;
      room.Sweep();
      ScheduleSweep();
    });
  }

  boost::asio::io_context io;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work;
  AsioSocketComponent sockets;
  Room room;
  boost::asio::steady_timer sweep_timer;
  boost::asio::steady_timer goodbye_timer{io};
  // Only in a password room; it goes before the room's thread stops.
  std::unique_ptr<PasswordGate> gate;
  std::thread thread;
};

ChatHost::ChatHost(RoomView& view, RoomLimits limits,
                   std::chrono::milliseconds request_deadline)
    : network_(std::make_unique<Network>(view, limits, request_deadline)) {}

template <typename Call>
void ChatHost::OnRoom(Call call) {
  boost::asio::post(network_->io,
                    [this, call = std::move(call)] { call(network_->room); });
}

void ChatHost::Kick(std::string_view name) {
  // The view may not outlive this call, while the work runs later, so the lambda holds its own
  // string; Ban and Unban do the same.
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

void ChatHost::UsePassword(access::RoomPassword password,
                           InviteClock invite_clock) {
  invites_ = std::make_shared<access::Invites>(std::move(invite_clock));
  boost::asio::post(network_->io, [this, password = std::move(password),
                                   invites = invites_]() mutable {
    OXLI_EXPECT_THREAD(network_->io.get_executor());
    network_->gate = std::make_unique<PasswordGate>(
        network_->io, std::move(password), std::move(invites));
    network_->room.UseGate(*network_->gate);
  });
}

std::optional<access::Invites::Made> ChatHost::MakeInvite(
    const access::InviteRequest& request) {
  if (invites_ == nullptr) return std::nullopt;
  return invites_->Make(request.uses, request.life);
}

std::vector<access::Invites::Listed> ChatHost::ListInvites() {
  if (invites_ == nullptr) return {};
  return invites_->List();
}

bool ChatHost::RevokeInvite(int id) {
  return invites_ != nullptr && invites_->Revoke(id);
}

void ChatHost::ListBans() {
  OnRoom([](Room& room) { room.commands().ListBans(); });
}

void ChatHost::Who() {
  OnRoom([](Room& room) { room.commands().Who(); });
}

ChatHost::~ChatHost() { Shutdown(); }

void ChatHost::SetListenAddress(std::optional<std::string> address) {
  std::optional<boost::asio::ip::address> parsed;
  if (address) {
    boost::system::error_code error;
    parsed = boost::asio::ip::make_address(*address, error);
    // Callers check with IsIpAddress first. Listening everywhere instead
    // would be a quiet surprise, so text that is no address is refused.
    if (error) throw std::invalid_argument("not an IP address: " + *address);
  }
  shown_address_ =
      parsed && !parsed->is_unspecified() ? parsed->to_string() : std::string();
  boost::asio::post(network_->io, [this, parsed] {
    network_->sockets.SetListenAddress(parsed);
  });
}

void ChatHost::SetWebNames(std::vector<std::string> names) {
  boost::asio::post(network_->io, [this, names = std::move(names)]() mutable {
    network_->sockets.SetWebNames(std::move(names));
  });
}

void ChatHost::UseTls(std::shared_ptr<tls::ReloadableTls> tls) {
  serves_tls_ = true;
  boost::asio::post(network_->io, [this, tls = std::move(tls)]() mutable {
    network_->sockets.UseTls(std::move(tls));
    network_->room.AnnounceTls();
  });
}

void ChatHost::RequireTls(bool required) {
  boost::asio::post(network_->io, [this, required] {
    network_->sockets.RequireTls(required);
  });
}

std::error_code ChatHost::StartListening(std::uint16_t port,
                                         std::string nickname) {
  std::promise<std::error_code> answer;
  std::future<std::error_code> result = answer.get_future();
  // The references hold because result.get() keeps this frame alive until the answer is set. On
  // the network thread that wait would block the very work it waits for.
  boost::asio::post(network_->io, [this, port, &nickname, &answer] {
    OXLI_EXPECT_THREAD(network_->io.get_executor());
    answer.set_value(network_->room.Start(port, std::move(nickname)));
  });
  return result.get();
}

std::optional<std::string> ChatHost::UseHistory(const HistoryOptions& options) {
  const auto count = [](int value) { return static_cast<std::size_t>(value); };
  std::unique_ptr<history::HistoryStore> store;
  if (options.file.empty()) {
    store = std::make_unique<history::MemoryHistory>(count(options.events),
                                                     history::NewEpoch());
  } else {
    // The file is opened and checked on the calling thread, so slow disk work does not hold up the
    // room. On failure nothing has been posted, and the room keeps the store it had.
    history::SqliteHistory::Opened opened = history::SqliteHistory::Open(
        options.file, {.keep = count(options.events),
                       .days = options.days,
                       .max_events = count(options.max_events)});
    if (!opened.history) return opened.error;
    store = std::move(opened.history);
  }
  std::promise<void> done;
  boost::asio::post(network_->io, [this, &store, &done] {
    OXLI_EXPECT_THREAD(network_->io.get_executor());
    network_->room.UseHistory(std::move(store));
    done.set_value();
  });
  done.get_future().wait();
  history_ = options;
  return std::nullopt;
}

bool ChatHost::SendHostLine(std::string_view typed) {
  std::string text = protocol::RemoveFramingBytes(typed);
  // Trimmed for the test only: a line with words in it is sent with its outer spaces.
  if (protocol::TrimSpaces(text).empty()) return false;
  boost::asio::post(network_->io, [this, text = std::move(text)] {
    network_->room.SendHostLine(text);
  });
  return true;
}

void ChatHost::Shutdown() {
  // Already joined by an earlier Shutdown, as when the destructor follows an explicit call.
  if (!network_->thread.joinable()) return;
  boost::asio::post(network_->io, [this] {
    network_->sweep_timer.cancel();
    if (!network_->room.Shutdown()) {
      // The work guard is still held, so stop() is what makes io.run() return and lets the join
      // below finish.
      network_->io.stop();
      return;
    }
    network_->goodbye_timer.expires_after(kGoodbyeGrace);
    network_->goodbye_timer.async_wait(
        [this](const boost::system::error_code&) { network_->io.stop(); });
  });
  network_->thread.join();
}

std::string ChatHost::LocalIP() const {
  // Bound to one interface, the host is reachable there and nowhere else.
  if (!shown_address_.empty()) return shown_address_;
  return base::platform::FirstNonLoopbackIPv4();
}

bool IsIpAddress(const std::string& text) {
  boost::system::error_code error;
  boost::asio::ip::make_address(text, error);
  return !error;
}

}  // namespace oxli::host
