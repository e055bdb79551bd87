// The practical single-core limit of fan-out on this machine: one thread,
// epoll, and every line received during one wake-up written to every client
// in one write. Lines end with '\n'; each client is greeted with "hello\n".
// Linux only; it is a yardstick for the benchmark, not a product.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kHello = "hello\n";
// A client further behind than this is dropped, as a server would.
constexpr std::size_t kMaxBacklog = 8 << 20;

// Slots are indexed by descriptor, so a slot outlives its client: Drop resets it, and AcceptAll
// fills it again when the kernel hands the number out anew.
struct Client {
  bool open = false;
  bool waiting_to_write = false;
  std::string partial;  // a line whose end has not arrived
  std::string backlog;  // output the socket did not take yet
};

// Run drives the rest: ReadAll gathers whole lines into batch_, Broadcast passes them to Queue for
// the clients in open_, and WriteBacklog later drains what a socket refused. One thread does it
// all, so nothing is locked.
class Relay {
 public:
  Relay(int listener, int epoll) : listener_(listener), epoll_(epoll) {}

  [[noreturn]] void Run() {
    std::vector<epoll_event> events(1024);
    for (;;) {
      const int ready = ::epoll_wait(epoll_, events.data(),
                                     static_cast<int>(events.size()), -1);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) Die("epoll_wait");
      for (int i = 0; i < ready; ++i) {
        const int fd = events[i].data.fd;
        if (fd == listener_) {
          AcceptAll();
          continue;
        }
        if (events[i].events & EPOLLOUT) WriteBacklog(fd);
        // When WriteBacklog has just dropped this client, the read fails with EBADF and Drop
        // returns at its open check.
        if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) ReadAll(fd);
      }
      Broadcast();
      Prune();
    }
  }

 private:
  [[noreturn]] static void Die(const char* what) {
    std::perror(what);
    std::exit(1);
  }

  void AcceptAll() {
    // A descriptor closed earlier in this wake-up may come back now.
    Prune();
    for (;;) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK);
      if (fd < 0) return;  // EAGAIN, or out of descriptors until one closes
      const int on = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      // Descriptor 9 with a table of 5 slots grows it to 10. Growing may move the slots, so no
      // Client reference may be held across this call.
      if (static_cast<std::size_t>(fd) >= clients_.size()) {
        clients_.resize(static_cast<std::size_t>(fd) + 1);
      }
      clients_[fd] = Client();
      clients_[fd].open = true;
      epoll_event event{};
      event.events = EPOLLIN;
      event.data.fd = fd;
      ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
      open_.push_back(fd);
      // The descriptor must already be with epoll here, because a short write makes Queue change
      // its watch with EPOLL_CTL_MOD.
      Queue(fd, kHello);
    }
  }

  // Reads until EAGAIN and passes on whole lines. With "ab" in partial, a chunk "c\nde" adds
  // "abc\n" to batch_ and leaves "de" in partial.
  void ReadAll(int fd) {
    Client& client = clients_[fd];
    for (;;) {
      const ssize_t got = ::read(fd, buffer_, sizeof buffer_);
      if (got < 0 && errno == EAGAIN) return;
      // Zero is the peer's end of stream. An unfinished line goes with the client, while lines
      // already in batch_ are still sent.
      if (got <= 0) {
        Drop(fd);
        return;
      }
      const std::string_view chunk(buffer_, static_cast<std::size_t>(got));
      const std::size_t last_end = chunk.rfind('\n');
      if (last_end == std::string_view::npos) {
        client.partial.append(chunk);
        continue;
      }
      batch_.append(client.partial);
      client.partial.clear();
      batch_.append(chunk.substr(0, last_end + 1));
      client.partial.append(chunk.substr(last_end + 1));
    }
  }

  void Broadcast() {
    if (batch_.empty()) return;
    // The sender is in open_ too and gets its own lines back. A Queue that drops its client leaves
    // open_ unchanged, so the walk stays valid.
    for (const int fd : open_) Queue(fd, batch_);
    batch_.clear();
  }

  // Dropped clients leave the list only between walks over it.
  void Prune() {
    if (!dropped_) return;
    std::erase_if(open_, [this](int fd) { return !clients_[fd].open; });
    dropped_ = false;
  }

  void Queue(int fd, std::string_view bytes) {
    Client& client = clients_[fd];
    if (!client.open) return;
    // New bytes must wait behind older ones; writing them directly would put them ahead of the
    // backlog.
    if (!client.backlog.empty()) {
      if (client.backlog.size() + bytes.size() > kMaxBacklog) {
        Drop(fd);
        return;
      }
      client.backlog.append(bytes);
      return;
    }
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    // main ignores SIGPIPE, so a vanished peer shows up here as an error instead of ending the
    // process.
    if (written < 0 && errno != EAGAIN) {
      Drop(fd);
      return;
    }
    const std::size_t done =
        written < 0 ? 0 : static_cast<std::size_t>(written);
    if (done == bytes.size()) return;
    client.backlog.assign(bytes.substr(done));
    WatchWrites(fd, true);
  }

  void WriteBacklog(int fd) {
    Client& client = clients_[fd];
    if (!client.open) return;
    const ssize_t written =
        ::write(fd, client.backlog.data(), client.backlog.size());
    if (written < 0 && errno == EAGAIN) return;
    if (written < 0) {
      Drop(fd);
      return;
    }
    client.backlog.erase(0, static_cast<std::size_t>(written));
    // This epoll watch is level-triggered, so leaving EPOLLOUT on with nothing to send would wake
    // the loop without pause.
    if (client.backlog.empty()) WatchWrites(fd, false);
  }

  void WatchWrites(int fd, bool on) {
    Client& client = clients_[fd];
    if (client.waiting_to_write == on) return;
    client.waiting_to_write = on;
    epoll_event event{};
    event.events = EPOLLIN | (on ? EPOLLOUT : 0u);
    event.data.fd = fd;
    ::epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &event);
  }

  // A second call for the same client does nothing. Closing also takes the descriptor out of the
  // epoll set; the entry in open_ stays until Prune.
  void Drop(int fd) {
    Client& client = clients_[fd];
    if (!client.open) return;
    ::close(fd);
    client = Client();
    dropped_ = true;
  }

  const int listener_;
  const int epoll_;
  std::vector<Client> clients_;
  std::vector<int> open_;
  std::string batch_;
  bool dropped_ = false;
  char buffer_[64 * 1024];
};

int Listen(std::uint16_t port) {
  // Non-blocking, so that AcceptAll's loop ends with EAGAIN once no connection waits.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, SOMAXCONN) != 0) {
    return -1;
  }
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for text that does not start with a number, so that ends in the usage message as
  // well.
  const int port = argc == 2 ? std::atoi(argv[1]) : 0;
  if (port <= 0 || port > 65535) {
    std::fprintf(stderr, "usage: oxli_raw_relay PORT\n");
    return 2;
  }
  ::signal(SIGPIPE, SIG_IGN);
  const int listener = Listen(static_cast<std::uint16_t>(port));
  if (listener < 0) {
    std::perror("listen");
    return 1;
  }
  const int epoll = ::epoll_create1(0);
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = listener;
  ::epoll_ctl(epoll, EPOLL_CTL_ADD, listener, &event);
  Relay(listener, epoll).Run();
}
