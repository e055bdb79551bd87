#include "tests/faults/room_client.h"

#include <array>
#include <chrono>
#include <cstdint>

namespace oxli::faults {

using boost::asio::ip::tcp;

std::vector<std::string> UserListNames(const std::string& list) {
  std::vector<std::string> names;
  std::size_t start = 0;
  for (std::size_t end; (end = list.find("\r\n", start)) != std::string::npos;
       start = end + 2) {
    names.push_back(list.substr(start, end - start));
  }
  names.push_back(list.substr(start));
  return names;
}

ClientNetwork::ClientNetwork()
    : work_(boost::asio::make_work_guard(io_)),
      thread_([this] { io_.run(); }) {}

// Every client has closed its socket by now, so what is left to run ends.
ClientNetwork::~ClientNetwork() {
  work_.reset();
  thread_.join();
}

// Lives as long as a handler still refers to it.
struct RoomClient::State : std::enable_shared_from_this<State> {
  explicit State(boost::asio::io_context& io) : socket(io), pace(io) {}

  void Read() {
    socket.async_read_some(
        boost::asio::buffer(buffer),
        [self = shared_from_this()](const boost::system::error_code& error,
                                    std::size_t size) {
          self->OnRead(error, size);
        });
  }

  void OnRead(const boost::system::error_code& error, std::size_t size) {
    std::lock_guard lock(mutex);
    const Clock::time_point now = Clock::now();
    received += size;
    splitter.Feed({buffer.data(), size}, [&](std::string piece) {
      pieces.push_back({std::move(piece), now});
    });
    if (error) {
      closed = true;
    }
    changed.notify_all();
    if (error) return;
    if (read_rate <= 0) {
      Read();
      return;
    }
    // What was read takes its time at the rate before the next read.
    pace.expires_after(std::chrono::microseconds(
        static_cast<std::int64_t>(size) * 1000000 / read_rate));
    pace.async_wait(
        [self = shared_from_this()](const boost::system::error_code& failed) {
          if (!failed) self->Read();
        });
  }

  void Write() {
    boost::asio::async_write(
        socket, boost::asio::buffer(outgoing.front()),
        [self = shared_from_this()](const boost::system::error_code& error,
                                    std::size_t) {
          self->outgoing.pop_front();
          if (!error && !self->outgoing.empty()) self->Write();
        });
  }

  tcp::socket socket;
  std::size_t received = 0;
  boost::asio::steady_timer pace;
  int read_rate = 0;
  std::array<char, 64 * 1024> buffer{};
  std::deque<std::string> outgoing;

  mutable std::mutex mutex;
  std::condition_variable changed;
  std::vector<Piece> pieces;
  oxli::testing::WireSplitter splitter;
  bool closed = false;
};

RoomClient::RoomClient(ClientNetwork& network, std::uint16_t port,
                       Options options)
    : state_(std::make_shared<State>(network.io())) {
  // From an IPv6 address the client connects over IPv6 loopback.
  const boost::asio::ip::address from =
      options.from.empty()
          ? boost::asio::ip::address(boost::asio::ip::address_v4::loopback())
          : boost::asio::ip::make_address(options.from);
  state_->socket.open(from.is_v6() ? tcp::v6() : tcp::v4());
  if (options.receive_buffer > 0) {
    state_->socket.set_option(
        boost::asio::socket_base::receive_buffer_size(options.receive_buffer));
  }
  if (!options.from.empty()) state_->socket.bind({from, 0});
  state_->socket.connect(
      {from.is_v6()
           ? boost::asio::ip::address(boost::asio::ip::address_v6::loopback())
           : boost::asio::ip::address(boost::asio::ip::address_v4::loopback()),
       port});
  state_->read_rate = options.read_rate;
  if (options.read) {
    boost::asio::post(state_->socket.get_executor(),
                      [state = state_] { state->Read(); });
  }
}

RoomClient::~RoomClient() { Close(); }

void RoomClient::Send(std::string bytes) {
  boost::asio::post(state_->socket.get_executor(),
                    [state = state_, bytes = std::move(bytes)]() mutable {
                      state->outgoing.push_back(std::move(bytes));
                      if (state->outgoing.size() == 1) state->Write();
                    });
}

std::optional<std::string> RoomClient::Join(std::string_view nickname,
                                            Clock::duration timeout) {
  Send(Wire("CON|") + std::string(nickname) + Wire("#"));
  const std::string list_head = Wire("LST|");
  const std::optional<std::size_t> list = WaitFor(
      [&list_head](std::string_view piece) {
        return piece.starts_with(list_head);
      },
      timeout);
  if (!list) return std::nullopt;
  std::lock_guard lock(state_->mutex);
  return state_->pieces[*list].bytes.substr(list_head.size());
}

std::optional<std::size_t> RoomClient::WaitFor(
    const std::function<bool(std::string_view)>& accept,
    Clock::duration timeout, std::size_t from) {
  const Clock::time_point deadline = Clock::now() + timeout;
  std::unique_lock lock(state_->mutex);
  for (std::size_t next = from;;) {
    for (; next < state_->pieces.size(); ++next) {
      if (accept(state_->pieces[next].bytes)) return next;
    }
    if (state_->closed ||
        state_->changed.wait_until(lock, deadline) == std::cv_status::timeout) {
      return std::nullopt;
    }
  }
}

std::vector<RoomClient::Piece> RoomClient::Pieces() const {
  std::lock_guard lock(state_->mutex);
  return state_->pieces;
}

std::size_t RoomClient::BytesReceived() const {
  std::lock_guard lock(state_->mutex);
  return state_->received;
}

bool RoomClient::WaitForClose(Clock::duration timeout) {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, timeout,
                                  [this] { return state_->closed; });
}

void RoomClient::Close() {
  boost::asio::post(state_->socket.get_executor(), [state = state_] {
    boost::system::error_code ignored;
    state->socket.close(ignored);
  });
}

void RoomClient::Reset() {
  boost::asio::post(state_->socket.get_executor(), [state = state_] {
    boost::system::error_code ignored;
    state->socket.set_option(boost::asio::socket_base::linger(true, 0),
                             ignored);
    state->socket.close(ignored);
  });
}

void RoomClient::HalfClose() {
  boost::asio::post(state_->socket.get_executor(), [state = state_] {
    boost::system::error_code ignored;
    state->socket.shutdown(tcp::socket::shutdown_send, ignored);
  });
}

}  // namespace oxli::faults
