#ifndef OXLI_FUZZ_CLIENT_MODEL_H_
#define OXLI_FUZZ_CLIENT_MODEL_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/room/room_view.h"
#include "protocol/extension.h"

namespace oxli::fuzz {

// What the room should do with one message it acts on: the event it raises
// and the message it relays to every client.
struct Expected {
  host::RoomEvent event;
  std::string relayed;  // without the end byte
  // The nickname the connection holds once this is handled.
  std::string nickname_after;
};

// One client's side of the room worked out on its own, straight from the
// wire format, so the room's reassembly and dispatch can be checked against
// it: which messages the bytes complete and which of them count. A second
// join renames (the old name's leave, then the new name's join).
class ClientModel {
 public:
  struct Outcome {
    std::vector<Expected> handled;
    // A message outgrew the bound: the connection must go.
    bool overflow = false;
    // A join after the handled ones was refused: the connection must go,
    // told why when it speaks the extension.
    std::optional<protocol::ByeCode> refusal;
    // The connection's first join asked for the extension.
    bool asks_extension = false;
  };

  // Why a name may not be taken, std::nullopt when it may.
  using Judge =
      std::function<std::optional<protocol::ByeCode>(std::string_view name)>;

  Outcome Feed(std::string_view bytes, const Judge& judge);

  // The room acted on the first `count` messages of the outcome (fewer than
  // all when the client was cut off on the way).
  void Commit(const Outcome& outcome, std::size_t count);

  const std::string& nickname() const { return nickname_; }
  // The unfinished message the room must be holding.
  std::size_t pending_size() const { return pending_.size(); }

 private:
  std::string pending_;
  std::string nickname_;
  bool joined_ = false;
};

}  // namespace oxli::fuzz

#endif  // OXLI_FUZZ_CLIENT_MODEL_H_
