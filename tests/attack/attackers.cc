#include "tests/attack/attackers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <deque>
#include <memory>
#include <random>
#include <thread>
#include <utility>
#include <vector>

namespace oxli::attack {
namespace {

using std::chrono::milliseconds;

// How long one send may wait for the host to take its bytes.
constexpr timeval kSendPatience{1, 0};

// The connect/close storm's pace: a batch, then a pause, so that the
// transcript it causes stays within what the test's reader keeps.
constexpr int kStormBatch = 100;
constexpr milliseconds kStormPause{40};

constexpr milliseconds kTrickle{200};
constexpr int kSlowConnectionsPerRound = 200;

// Cut ClientHellos held open at once, each until the host's handshake
// deadline ends it or a newer one takes its place.
constexpr std::size_t kStalledHandshakes = 50;

// 127.<network>: 10 and up, apart from the chatting clients' 127.0.0.x.
enum Network : std::uint8_t {
  kSlowloris = 10,
  kHugeHeaders,
  kGarbage,
  kStorm,
  kBadFrames,
  kTls,
};

int RemainingMilliseconds(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

std::string UpgradeRequest(std::uint16_t port) {
  return "GET /ws HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
         "Sec-WebSocket-Version: 13\r\n"
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
}

// A frame as a browser would send it but for what the arguments change.
std::string Frame(std::uint8_t first, std::string_view payload,
                  bool masked = true) {
  std::string frame(1, static_cast<char>(first));
  const char mask_bit = masked ? '\x80' : '\0';
  if (payload.size() < 126) {
    frame.push_back(static_cast<char>(mask_bit | payload.size()));
  } else {
    frame.push_back(static_cast<char>(mask_bit | 126));
    frame.push_back(static_cast<char>(payload.size() >> 8));
    frame.push_back(static_cast<char>(payload.size() & 0xff));
  }
  const std::array<char, 4> mask = {'\x11', '\x22', '\x33', '\x44'};
  if (masked) frame.append(mask.data(), mask.size());
  for (std::size_t i = 0; i < payload.size(); ++i) {
    frame.push_back(masked ? static_cast<char>(payload[i] ^ mask[i % 4])
                           : payload[i]);
  }
  return frame;
}

std::vector<std::string> BadFrameTable() {
  const std::string huge_length =
      std::string("\x82\xff\x7f\xff\xff\xff\xff\xff\xff\xff", 10) +
      "\x11\x22\x33\x44" + std::string("abcd");
  const std::string length_past_frame =
      std::string("\x81\xfe\x40\x00", 4) + "\x11\x22\x33\x44" + "short";
  return {
      Frame(0x81, "MSG\x02x\x04", /*masked=*/false),
      Frame(0x83, "reserved opcode"),
      Frame(0x8b, "reserved control"),
      Frame(0xc1, "rsv1 without an extension"),
      Frame(0xb1, "rsv2 and rsv3"),
      huge_length,
      length_past_frame,
      Frame(0x89, std::string(200, 'p')),
      Frame(0x09, "ping in pieces"),
      Frame(0x80, "continuation of nothing"),
      Frame(0x01, "MSG\x02") + Frame(0x81, "a new message inside"),
      Frame(0x88, std::string("\x03\xe7", 2)),
      Frame(0x88, "x"),
      Frame(0x81, std::string("\xff\xfe\xfd", 3)),
      Frame(0x8a, "") + Frame(0x88, "") + Frame(0x81, "after the close"),
  };
}

}  // namespace

std::uint32_t SourceAddresses::Next() {
  next_ = next_ % (256 * 254) + 1;
  const std::uint32_t y = (next_ - 1) / 254;
  const std::uint32_t z = (next_ - 1) % 254 + 1;
  return (127u << 24) | (std::uint32_t{network_} << 16) | (y << 8) | z;
}

RawConnection::RawConnection(std::uint32_t source, std::uint16_t port) {
  const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (descriptor < 0) return;
  const int on = 1;
  ::setsockopt(descriptor, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &on, sizeof on);
  ::setsockopt(descriptor, SOL_SOCKET, SO_SNDTIMEO, &kSendPatience,
               sizeof kSendPatience);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  from.sin_addr.s_addr = htonl(source);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(descriptor, reinterpret_cast<sockaddr*>(&from), sizeof from) !=
          0 ||
      ::connect(descriptor, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(descriptor);
    return;
  }
  descriptor_ = descriptor;
}

RawConnection::~RawConnection() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

RawConnection::RawConnection(RawConnection&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)) {}

RawConnection& RawConnection::operator=(RawConnection&& other) noexcept {
  if (this != &other) {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = std::exchange(other.descriptor_, -1);
  }
  return *this;
}

bool RawConnection::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent =
        ::send(descriptor_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

bool RawConnection::StillOpen() {
  std::array<char, 4096> discard;
  for (;;) {
    const ssize_t got =
        ::recv(descriptor_, discard.data(), discard.size(), MSG_DONTWAIT);
    if (got > 0) continue;
    return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

bool RawConnection::ReadThrough(std::string_view pattern,
                                Clock::duration patience) {
  const Clock::time_point deadline = Clock::now() + patience;
  std::string read;
  while (!read.ends_with(pattern)) {
    pollfd wait{descriptor_, POLLIN, 0};
    if (::poll(&wait, 1, RemainingMilliseconds(deadline)) <= 0) return false;
    char byte;
    if (::recv(descriptor_, &byte, 1, 0) != 1) return false;
    read.push_back(byte);
  }
  return true;
}

bool RawConnection::WaitForEnd(Clock::duration patience) {
  const Clock::time_point deadline = Clock::now() + patience;
  while (StillOpen()) {
    const int left = RemainingMilliseconds(deadline);
    if (left == 0) return false;
    pollfd wait{descriptor_, POLLIN, 0};
    ::poll(&wait, 1, left);
  }
  return true;
}

void RawConnection::Reset() {
  if (descriptor_ < 0) return;
  const linger at_once{1, 0};
  ::setsockopt(descriptor_, SOL_SOCKET, SO_LINGER, &at_once, sizeof at_once);
  ::close(descriptor_);
  descriptor_ = -1;
}

void Slowloris(std::uint16_t port, const StopAt& stop, Tally& tally) {
  SourceAddresses sources(kSlowloris);
  std::vector<RawConnection> held;
  while (!stop.Reached()) {
    for (int i = 0; i < kSlowConnectionsPerRound &&
                    held.size() < static_cast<std::size_t>(kMaxHeldConnections);
         ++i) {
      RawConnection connection(sources.Next(), port);
      ++tally.connections;
      if (!connection.connected() ||
          !connection.Send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ")) {
        ++tally.refused;
        continue;
      }
      held.push_back(std::move(connection));
    }
    std::erase_if(held, [&tally](RawConnection& connection) {
      const bool open = connection.StillOpen() && connection.Send("a");
      if (!open) ++tally.ended_by_host;
      return !open;
    });
    std::this_thread::sleep_for(kTrickle);
  }
}

void HugeHeaders(std::uint16_t port, const StopAt& stop, Tally& tally) {
  SourceAddresses sources(kHugeHeaders);
  std::string many_fields;
  for (int i = 0; many_fields.size() < 64 * 1024; ++i) {
    many_fields += "X-" + std::to_string(i) + ": v\r\n";
  }
  const std::vector<std::string> requests = {
      "GET /" + std::string(17000, 'a') + " HTTP/1.1\r\n\r\n",
      "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Long: " + std::string(9000, 'a'),
      "GET / HTTP/1.1\r\n" + many_fields + "\r\n",
      "GET / HTTP/1.1\r\nX-Endless: " + std::string(1 << 20, 'b'),
      "GET /" + std::string(9000, 'c'),
  };
  for (std::size_t round = 0; !stop.Reached(); ++round) {
    RawConnection connection(sources.Next(), port);
    ++tally.connections;
    if (!connection.connected()) {
      ++tally.refused;
      continue;
    }
    connection.Send(requests[round % requests.size()]);
    if (connection.WaitForEnd(std::chrono::seconds(2))) ++tally.ended_by_host;
    connection.Reset();
  }
}

void Garbage(std::uint16_t port, const StopAt& stop, Tally& tally) {
  SourceAddresses sources(kGarbage);
  std::mt19937 random(1);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<std::size_t> length(1, 8192);
  while (!stop.Reached()) {
    RawConnection connection(sources.Next(), port);
    ++tally.connections;
    if (!connection.connected()) {
      ++tally.refused;
      continue;
    }
    std::string bytes(length(random), '\0');
    for (char& b : bytes) b = static_cast<char>(byte(random));
    if (!connection.Send(bytes)) ++tally.ended_by_host;
    if (random() % 2 == 0) connection.Reset();
  }
}

void ConnectCloseStorm(std::uint16_t port, const StopAt& stop, Tally& tally) {
  SourceAddresses sources(kStorm);
  while (!stop.Reached()) {
    for (int i = 0; i < kStormBatch; ++i) {
      RawConnection connection(sources.Next(), port);
      ++tally.connections;
      if (!connection.connected()) ++tally.refused;
      if (i % 2 == 0) connection.Reset();
    }
    std::this_thread::sleep_for(kStormPause);
  }
}

void BadFrames(std::uint16_t port, const StopAt& stop, Tally& tally) {
  SourceAddresses sources(kBadFrames);
  const std::vector<std::string> frames = BadFrameTable();
  const std::string upgrade = UpgradeRequest(port);
  for (std::size_t round = 0; !stop.Reached(); ++round) {
    RawConnection connection(sources.Next(), port);
    ++tally.connections;
    if (!connection.connected()) {
      ++tally.refused;
      continue;
    }
    if (!connection.Send(upgrade) ||
        !connection.ReadThrough("\r\n\r\n", std::chrono::seconds(2))) {
      ++tally.ended_by_host;
      continue;
    }
    connection.Send(frames[round % frames.size()]);
    if (connection.WaitForEnd(std::chrono::seconds(2))) ++tally.ended_by_host;
    connection.Reset();
  }
}

// A ClientHello as OpenSSL's client sends it first.
std::string RealClientHello() {
  const std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(
      SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
  const std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(context.get()),
                                                      SSL_free);
  BIO* sent = BIO_new(BIO_s_mem());
  SSL_set_bio(ssl.get(), BIO_new(BIO_s_mem()), sent);
  SSL_set_connect_state(ssl.get());
  SSL_do_handshake(ssl.get());
  char* data = nullptr;
  const long size = BIO_get_mem_data(sent, &data);
  return std::string(data, static_cast<std::size_t>(size));
}

void TlsHandshakes(std::uint16_t port, const StopAt& stop, Tally& tally) {
  SourceAddresses sources(kTls);
  const std::string hello = RealClientHello();
  std::mt19937 random(2);
  std::uniform_int_distribution<int> byte(0, 255);
  const auto garbage = [&](std::size_t size) {
    std::string bytes(size, '\0');
    for (char& b : bytes) b = static_cast<char>(byte(random));
    return bytes;
  };
  std::deque<RawConnection> stalled;
  for (std::size_t round = 0; !stop.Reached(); ++round) {
    RawConnection connection(sources.Next(), port);
    ++tally.connections;
    if (!connection.connected()) {
      ++tally.refused;
      continue;
    }
    std::string bytes;
    switch (round % 3) {
      case 0:
        bytes = hello.substr(0, 6 + random() % (hello.size() - 6));
        break;
      case 1:
        bytes = std::string("\x16\x03\x01\x01\x00\x01", 6) + garbage(255);
        break;
      default:
        bytes = hello + garbage(1 + random() % 600);
        break;
    }
    if (!connection.Send(bytes)) ++tally.ended_by_host;
    if (round % 3 != 0) continue;
    stalled.push_back(std::move(connection));
    if (stalled.size() > kStalledHandshakes) stalled.pop_front();
  }
}

}  // namespace oxli::attack
