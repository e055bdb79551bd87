// Drives the room's port as a peer would: one connection per input, whose
// bytes arrive in pieces cut where the input says, into the real socket
// component on a real loopback connection. The component tells the
// connection apart by its first bytes and serves it as HTTP, as a WebSocket,
// as TLS (with the host's policy and a certificate made once at start) or as
// a room client, with the host's own limits; the room behind it only takes
// every connection and records what reaches it.
//
// After each input, checks that the process is alive, that the connection
// was answered and closed once the peer finished sending (or is gone once the
// peer reset it), that an HTTP connection reached the room only through an
// accepted upgrade and got HTTP answers only, that a room client's bytes all
// reached the room in order, that a TLS connection (which a peer sending
// blind cannot complete) never reached it, and that descriptors, slots and
// memory are back to what they were before it.
//
// Input: one byte (bit 0: end with a reset instead of finishing sending,
// bits 1-3: the number of cuts), a byte per cut (the length of that piece,
// less one), then the bytes the peer sends.

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sanitizer/allocator_interface.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <boost/asio.hpp>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/script.h"
#include "host/net/asio_socket_component.h"
#include "host/room/socket_component.h"
#include "host/tls/reloadable_tls.h"
#include "host/tls/self_signed.h"

namespace oxli::fuzz {
namespace {

using Clock = std::chrono::steady_clock;

// How long the host may take to end a connection whose peer is done; far
// above what a healthy host needs, so that only a connection left hanging
// meets it.
constexpr std::chrono::seconds kPatience{10};
// Memory an input may leave behind: caches of the allocator and of Asio that
// the next input reuses, not a connection's state.
constexpr long kMemorySlack = 4 * 1024;

void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "front door fault: %s\n", what);
  std::abort();
}

// For a system call of the harness itself, with the reason it failed.
void RequireCall(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "harness failure: %s: %s\n", what, std::strerror(errno));
  std::abort();
}

int OpenDescriptors() {
  DIR* directory = opendir("/proc/self/fd");
  RequireCall(directory != nullptr, "/proc/self/fd is readable");
  int count = 0;
  while (readdir(directory) != nullptr) ++count;
  closedir(directory);
  return count;
}

long AllocatedBytes() {
  return static_cast<long>(__sanitizer_get_current_allocated_bytes());
}

// Whether bytes begin as an HTTP request does, by the methods HTTP/1.1 names.
constexpr std::array<std::string_view, 9> kMethods = {
    "GET ",     "HEAD ",  "POST ",    "PUT ",  "DELETE ",
    "OPTIONS ", "PATCH ", "CONNECT ", "TRACE "};

bool StartsAsHttp(std::string_view bytes) {
  for (const std::string_view method : kMethods) {
    if (bytes.starts_with(method)) return true;
  }
  return false;
}

bool CouldStillBecomeHttp(std::string_view bytes) {
  for (const std::string_view method : kMethods) {
    if (method.starts_with(bytes)) return true;
  }
  return false;
}

// Whether bytes begin as a TLS ClientHello's record does: a handshake record
// of version 3.x whose length can hold a handshake message, no longer than
// a plaintext record, carrying a ClientHello.
bool StartsAsTlsHello(std::string_view bytes) {
  if (bytes.size() < 6) return false;
  const auto at = [&](std::size_t i) {
    return static_cast<unsigned char>(bytes[i]);
  };
  const unsigned length = at(3) << 8 | at(4);
  return at(0) == 0x16 && at(1) == 0x03 && at(2) <= 0x0f && length >= 4 &&
         length <= 16384 && at(5) == 0x01;
}

// Fewer bytes than a record header and its handshake type, each fitting
// one so far; the length is judged once both of its bytes are there.
bool CouldStillBecomeTlsHello(std::string_view bytes) {
  if (bytes.empty() || bytes.size() >= 6) return false;
  const auto at = [&](std::size_t i) {
    return static_cast<unsigned char>(bytes[i]);
  };
  if (at(0) != 0x16) return false;
  if (bytes.size() > 1 && at(1) != 0x03) return false;
  if (bytes.size() > 2 && at(2) > 0x0f) return false;
  if (bytes.size() > 4) {
    const unsigned length = at(3) << 8 | at(4);
    if (length < 4 || length > 16384) return false;
  }
  return true;
}

// A certificate pair of the host's policy, made once, loaded from files as
// the host loads its own, which go once loaded.
std::shared_ptr<host::tls::ReloadableTls> MakeTls() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "oxli-fuzz-XXXXXX").string();
  RequireCall(mkdtemp(pattern.data()) != nullptr, "a scratch directory");
  const std::filesystem::path directory = pattern;
  const host::tls::KeptPair kept =
      host::tls::KeepSelfSigned(directory, {"localhost"}, {"127.0.0.1"});
  Require(kept.error.empty(), "a certificate pair is made");
  host::tls::ReloadableTls::Opened opened =
      host::tls::ReloadableTls::Open(kept.paths, Clock::now());
  Require(opened.holder != nullptr, "the certificate pair loads");
  std::filesystem::remove_all(directory);
  return std::move(opened.holder);
}

// What an OpenSSL client sends first: a whole ClientHello, whose answer
// takes the server through its key exchange.
std::string RealClientHello() {
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  Require(context != nullptr, "a client context");
  SSL* client = SSL_new(context);
  BIO* in = BIO_new(BIO_s_mem());
  BIO* out = BIO_new(BIO_s_mem());
  SSL_set_bio(client, in, out);
  SSL_set_connect_state(client);
  SSL_do_handshake(client);
  char* bytes = nullptr;
  const long size = BIO_get_mem_data(out, &bytes);
  std::string hello(bytes, static_cast<std::size_t>(size));
  SSL_free(client);
  SSL_CTX_free(context);
  return hello;
}

// The room's side: takes every connection into the lowest free slot, closes
// a slot when its connection ends, and records what reaches it.
class RecordingRoom : public host::SocketEvents {
 public:
  void Attach(host::SocketComponent& sockets) { sockets_ = &sockets; }

  void OnConnectionRequest(host::RequestId request) override {
    ++requests_;
    host::SlotIndex slot = 1;
    while (slot < static_cast<host::SlotIndex>(open_.size()) && open_[slot]) {
      ++slot;
    }
    if (!sockets_->Accept(slot, request)) return;
    if (slot >= static_cast<host::SlotIndex>(open_.size())) {
      open_.resize(slot + 1, false);
    }
    open_[slot] = true;
  }

  void OnDataArrival(host::SlotIndex slot, std::string_view bytes) override {
    Require(IsOpen(slot), "bytes arrive only on an accepted slot");
    received_.append(bytes);
  }

  void OnReadResumed(host::SlotIndex slot) override {
    Require(IsOpen(slot), "reading resumes only on an accepted slot");
  }

  // A handler that threw ended its own connection: the host lives on, which
  // is what the guard is for; the close that follows is checked as any.
  void OnConnectionFault(std::string_view) override {}

  // No address is banned; the port's own limits may refuse one.
  bool RefusesAddress(const std::string&) override { return false; }
  void OnConnectionRefused(std::string_view, host::ConnectionRefusal) override {
  }

  void OnOverheadRead(host::SlotIndex slot, std::size_t, int) override {
    Require(IsOpen(slot), "overhead is read only on an accepted slot");
  }

  void OnClose(host::SlotIndex slot) override {
    Require(IsOpen(slot), "a close comes once, for an accepted slot");
    open_[slot] = false;
    sockets_->Close(slot);
  }

  bool IsOpen(host::SlotIndex slot) const {
    return slot > 0 && slot < static_cast<host::SlotIndex>(open_.size()) &&
           open_[slot];
  }

  bool AnyOpen() const {
    for (const bool open : open_) {
      if (open) return true;
    }
    return false;
  }

  // Starts a new input's record, giving back what the last one held.
  void Forget() {
    requests_ = 0;
    std::string().swap(received_);
  }

  int requests() const { return requests_; }
  const std::string& received() const { return received_; }

 private:
  host::SocketComponent* sockets_ = nullptr;
  std::vector<bool> open_;
  int requests_ = 0;
  std::string received_;
};

// One peer's plain socket, from a loopback address of its own: the inputs
// take turns among several 127.0.1.x, so that neither a per-address bound of
// the host nor the ports a closed connection holds for a while limits how
// many inputs run.
class Peer {
 public:
  Peer(std::uint32_t source, std::uint16_t port) {
    descriptor_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    RequireCall(descriptor_ >= 0, "a peer socket opens");
    const int on = 1;
    ::setsockopt(descriptor_, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &on,
                 sizeof on);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(source);
    RequireCall(::bind(descriptor_, reinterpret_cast<sockaddr*>(&from),
                       sizeof from) == 0,
                "a peer binds its loopback address");
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // libFuzzer's timer signal may interrupt the connect, which then goes on
    // by itself.
    if (::connect(descriptor_, reinterpret_cast<sockaddr*>(&to), sizeof to) !=
        0) {
      RequireCall(errno == EINTR, "a peer connects to the host");
      pollfd wait{descriptor_, POLLOUT, 0};
      while (::poll(&wait, 1, -1) < 0)
        RequireCall(errno == EINTR, "poll waits");
      int error = 0;
      socklen_t size = sizeof error;
      ::getsockopt(descriptor_, SOL_SOCKET, SO_ERROR, &error, &size);
      errno = error;
      RequireCall(error == 0, "a peer connects to the host");
    }
  }

  ~Peer() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }

  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  // Sends what the socket takes now; what it took.
  std::size_t SendSome(std::string_view bytes) {
    if (ended_) return 0;
    const ssize_t sent = ::send(descriptor_, bytes.data(), bytes.size(),
                                MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent >= 0) return static_cast<std::size_t>(sent);
    if (!WouldWait()) ended_ = true;
    return 0;
  }

  // Takes what arrived; true once the host ended the connection.
  bool Receive() {
    std::array<char, 16 * 1024> chunk;
    while (!ended_) {
      const ssize_t got =
          ::recv(descriptor_, chunk.data(), chunk.size(), MSG_DONTWAIT);
      if (got > 0) {
        answer_.append(chunk.data(), static_cast<std::size_t>(got));
      } else if (got == 0 || !WouldWait()) {
        ended_ = true;
      } else {
        break;
      }
    }
    return ended_;
  }

  void WaitBriefly() {
    pollfd wait{descriptor_, POLLIN, 0};
    ::poll(&wait, 1, 1);
  }

  void FinishSending() { ::shutdown(descriptor_, SHUT_WR); }

  void Reset() {
    const linger at_once{1, 0};
    ::setsockopt(descriptor_, SOL_SOCKET, SO_LINGER, &at_once, sizeof at_once);
    ::close(descriptor_);
    descriptor_ = -1;
  }

  bool ended() const { return ended_; }
  const std::string& answer() const { return answer_; }

 private:
  // After a call that did nothing: whether trying again later may do more.
  static bool WouldWait() {
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
  }

  int descriptor_ = -1;
  bool ended_ = false;
  std::string answer_;
};

class Harness {
 public:
  static constexpr std::uint32_t kSources = 64;

  Harness() {
    room_.Attach(sockets_);
    OnNetwork([&] {
      sockets_.SetListenAddress(boost::asio::ip::address_v4::loopback());
      // Far within the patience below, so a stalled handshake is ended by
      // the host, not by the check.
      sockets_.SetTlsHandshakeDeadline(std::chrono::seconds(5));
      sockets_.UseTls(MakeTls());
    });
    for (int attempt = 0; attempt < 5 && port_ == 0; ++attempt) {
      const std::uint16_t port = UnusedPort();
      std::error_code error;
      OnNetwork([&] { error = sockets_.Listen(port); });
      if (!error) port_ = port;
    }
    Require(port_ != 0, "the host listens");
    // The first page, upgrade, room client and TLS handshake fill caches
    // that stay, such as the page's files, Asio's recycled blocks and the
    // TLS threads' reactor with its descriptors, and every source address
    // gets its entry in the port's table; they are not what an input leaves
    // behind.
    for (std::uint32_t round = 0; round < kSources / 4 + 1; ++round) {
      WarmUp(/*check_descriptors=*/round > 0);
    }
  }

  void WarmUp(bool check_descriptors) {
    static const std::string hello = std::string(1, '\0') + RealClientHello();
    for (const std::string_view warm_up :
         {std::string_view("\0GET / HTTP/1.1\r\n\r\n"),
          std::string_view("\0GET /ws HTTP/1.1\r\nConnection: Upgrade\r\n"
                           "Upgrade: websocket\r\nSec-WebSocket-Version: "
                           "13\r\nSec-WebSocket-Key: "
                           "dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n"),
          std::string_view("\0CON\x02x\x04"), std::string_view(hello)}) {
      Script script(reinterpret_cast<const std::uint8_t*>(warm_up.data()),
                    warm_up.size());
      Run(script, /*check_memory=*/false, check_descriptors);
    }
  }

  void Run(Script& script, bool check_memory = true,
           bool check_descriptors = true) {
    const std::uint8_t shape = script.Byte();
    const bool reset = (shape & 1) != 0;
    std::vector<std::size_t> cuts((shape >> 1) & 7);
    for (std::size_t& cut : cuts) cut = script.Byte() + std::size_t{1};
    std::string stream;
    while (!script.done()) stream.push_back(static_cast<char>(script.Byte()));

    room_.Forget();
    const int idle_descriptors = OpenDescriptors();
    const long idle_memory = AllocatedBytes();
    {
      Peer peer(NextSource(), port_);
      std::string_view rest = stream;
      for (const std::size_t cut : cuts) {
        Send(peer, rest.substr(0, cut));
        rest.remove_prefix(std::min(cut, rest.size()));
      }
      Send(peer, rest);
      if (reset) {
        peer.Reset();
      } else {
        peer.FinishSending();
        const Clock::time_point give_up = Clock::now() + kPatience;
        while (!peer.Receive() && Clock::now() < give_up) {
          Settle();
          peer.WaitBriefly();
        }
        Require(peer.ended(),
                "a connection whose peer finished sending is ended");
      }
      CheckWhatReachedTheRoom(stream, peer.answer(), reset);
    }
    // What the harness itself kept of the input is not the host's.
    room_.Forget();
    // A TLS session lets go of its memory on its own thread once the last
    // of its cancelled handlers ran, a moment after its connection closed.
    const auto memory_back = [&] {
      return !check_memory || AllocatedBytes() <= idle_memory + kMemorySlack;
    };
    const Clock::time_point give_up = Clock::now() + kPatience;
    while ((room_.AnyOpen() ||
            (check_descriptors && OpenDescriptors() != idle_descriptors) ||
            !memory_back()) &&
           Clock::now() < give_up) {
      Settle();
      ::poll(nullptr, 0, 1);
    }
    Require(!room_.AnyOpen(), "every slot the room gave is closed again");
    Require(!check_descriptors || OpenDescriptors() == idle_descriptors,
            "no descriptor is left open after the connection");
    Require(memory_back(), "memory returns to its idle figure");
  }

 private:
  static std::uint16_t UnusedPort() {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor probe(
        io, {boost::asio::ip::address_v4::loopback(), 0});
    return probe.local_endpoint().port();
  }

  // 127.0.1.1 to 127.0.1.64 in turn: few enough that the port's table of
  // addresses, which keeps each for its connect-rate minute, holds them all
  // after the warm-up and stays the same size; many enough that a connection
  // in its close never meets the next input from its address.
  std::uint32_t NextSource() {
    source_ = source_ % kSources + 1;
    return 0x7f000100 | source_;
  }

  template <typename F>
  void OnNetwork(F f) {
    boost::asio::post(io_, std::move(f));
    Settle();
  }

  // Runs every handler that is ready, and those they make ready.
  void Settle() {
    io_.restart();
    while (io_.poll() > 0) io_.restart();
  }

  // Sends one piece whole, reading the answer meanwhile so that a host that
  // writes back while the peer still sends does not stall both.
  void Send(Peer& peer, std::string_view piece) {
    const Clock::time_point give_up = Clock::now() + kPatience;
    while (!piece.empty() && !peer.ended() && Clock::now() < give_up) {
      piece.remove_prefix(peer.SendSome(piece));
      Settle();
      peer.Receive();
      if (!piece.empty()) peer.WaitBriefly();
    }
    Settle();
  }

  void CheckWhatReachedTheRoom(const std::string& stream,
                               const std::string& answer, bool reset) const {
    if (StartsAsHttp(stream)) {
      Require(answer.empty() || answer.starts_with("HTTP/1."),
              "an HTTP connection gets HTTP answers");
      if (!answer.starts_with("HTTP/1.1 101 ")) {
        Require(room_.requests() == 0,
                "an HTTP connection without an upgrade never enters the room");
        Require(room_.received().empty(),
                "an HTTP connection sends nothing to the room");
      }
      return;
    }
    if (StartsAsTlsHello(stream)) {
      // What comes back is TLS records: the server's hello, or an alert.
      Require(answer.empty() || answer[0] == '\x16' || answer[0] == '\x15',
              "a TLS connection gets TLS records");
      Require(room_.requests() == 0,
              "a TLS handshake a peer sends blind never reaches the room");
      return;
    }
    if (stream.empty() || CouldStillBecomeHttp(stream) ||
        CouldStillBecomeTlsHello(stream)) {
      return;
    }
    // A room client: what it sent is its arrival, whole and in order.
    if (reset) {
      Require(stream.starts_with(room_.received()),
              "a room client's bytes reach the room in order");
    } else {
      Require(room_.requests() == 1, "a room client is raised once");
      Require(room_.received() == stream,
              "a room client's bytes all reach the room in order");
    }
  }

  boost::asio::io_context io_;
  RecordingRoom room_;
  // The host's real limits, but for the connect rate: the inputs come from
  // a few addresses, thousands of times a minute.
  static host::RoomLimits Limits() {
    host::RoomLimits limits;
    limits.max_connects_per_minute = 0;
    return limits;
  }
  host::AsioSocketComponent sockets_{io_, room_, /*writer_threads=*/1,
                                     Limits()};
  std::uint16_t port_ = 0;
  std::uint32_t source_ = 0;
};

}  // namespace
}  // namespace oxli::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  // One host for every input, as a running host serves one peer after
  // another; each input must leave it as idle as it found it.
  static oxli::fuzz::Harness harness;
  oxli::fuzz::Script script(data, size);
  harness.Run(script);
  return 0;
}
