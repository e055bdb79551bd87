#ifndef OXLI_TESTS_SOAK_RELAY_LOG_H_
#define OXLI_TESTS_SOAK_RELAY_LOG_H_

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/room/room_view.h"

namespace oxli::soak {

// A fingerprint of one message as it goes on the wire, without its end byte.
// The log keeps fingerprints, not bytes, so a long soak costs the process
// little memory of its own.
using Fingerprint = std::uint64_t;
Fingerprint FingerprintOf(std::string_view piece);

// The room's view that writes down, in the order the host relayed them, the
// messages every client is sent ("ENT", "MSG", "LEA"), and keeps the user
// list as a screen would. The room calls it on its network thread just
// before the bytes leave, so a client never receives a message the log does
// not hold yet. The other methods are safe from any thread.
class RelayLog final : public host::RoomView {
 public:
  explicit RelayLog(std::string host_nickname);

  std::size_t size() const;
  std::optional<Fingerprint> At(std::size_t index) const;
  // Where a message stands in the log; nullopt when it is not there or was
  // relayed more than once.
  std::optional<std::size_t> Find(Fingerprint message) const;
  // Messages relayed more than once (all of them hold unique nicknames and
  // texts, so any is a duplicate).
  std::vector<Fingerprint> Repeated() const;

  std::vector<std::string> UserList() const;

  // Frees what the log holds, so that the process's memory can be set
  // against its figure from before the clients came.
  void Forget();

  void Deliver(host::RoomEvent event) override;

 private:
  void Append(std::string_view piece, bool may_repeat);

  mutable std::mutex mutex_;
  std::vector<Fingerprint> log_;
  std::unordered_map<Fingerprint, std::size_t> index_;
  std::vector<Fingerprint> repeated_;
  std::vector<std::string> user_list_;
};

}  // namespace oxli::soak

#endif  // OXLI_TESTS_SOAK_RELAY_LOG_H_
