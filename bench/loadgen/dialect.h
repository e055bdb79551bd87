#ifndef OXLI_BENCH_LOADGEN_DIALECT_H_
#define OXLI_BENCH_LOADGEN_DIALECT_H_

#include <string>
#include <string_view>

namespace oxli::loadgen {

// The servers the load generator can talk to: Oxli's own protocol, plain or
// with the extension Oxli's own clients ask for (numbered events), IRC (one
// channel), and the bench's raw line relay.
enum class Protocol { kOxli, kOxliExtension, kIrc, kRelay };

// What one received line (message) means to a client.
struct Incoming {
  enum class Kind {
    kOther,       // anything the benchmark does not count
    kRegistered,  // IRC: welcome; the client may now join the channel
    kJoined,      // the client has its user list (IRC: end of NAMES)
    kChat,        // a relayed chat line; text holds its payload
    kPing,        // IRC: text holds what to answer with
    kError,       // the server refused or is closing the link
  };
  Kind kind = Kind::kOther;
  std::string_view text;
};

// Framing and meaning of each protocol, as a client speaks it.
class Dialect {
 public:
  explicit Dialect(Protocol protocol) : protocol_(protocol) {}

  Protocol protocol() const { return protocol_; }
  bool oxli() const {
    return protocol_ == Protocol::kOxli ||
           protocol_ == Protocol::kOxliExtension;
  }

  // The byte that ends every message from the server.
  char Terminator() const;

  // Whether a chat line comes back to its own sender.
  bool EchoesToSender() const { return protocol_ != Protocol::kIrc; }

  // What a client sends right after connecting.
  std::string Hello(std::string_view nick) const;
  // What it sends once registered (IRC only: the JOIN).
  std::string AfterRegistered() const;
  // The answer to a ping (IRC only).
  std::string Pong(std::string_view token) const;
  // One chat line with the given payload.
  std::string ChatLine(std::string_view nick, std::string_view text) const;

  // Reads one message, without its terminator (and, for IRC, without CR).
  Incoming Classify(std::string_view message) const;

 private:
  Incoming ClassifyIrc(std::string_view message) const;

  Protocol protocol_;
};

}  // namespace oxli::loadgen

#endif  // OXLI_BENCH_LOADGEN_DIALECT_H_
