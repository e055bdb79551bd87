#ifndef OXLI_CLIENT_ROOM_READER_H_
#define OXLI_CLIENT_ROOM_READER_H_

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/client_view.h"
#include "protocol/extension.h"

namespace oxli::client {

// Turns what a host sends one connection into the events a screen shows,
// whether the host speaks the extension or only the room protocol, and keeps
// the point the transcript has reached across connections, so that the next
// connection asks for exactly what was missed and nothing shown comes again.
// Takes any bytes without throwing. One thread.
class RoomReader {
 public:
  using Tell = std::function<void(ClientEvent event)>;

  // Why the host is closing the connection, from its BYE.
  struct Farewell {
    // std::nullopt for a code this version does not know.
    std::optional<protocol::ByeCode> code;
    std::string code_wire;
    std::string text;
    // Whether the client joins again by itself, as after a lost connection.
    bool rejoin = true;
  };

  // What a host may send before it answers a request, held back until it
  // does: a plain host never answers, and past this many pieces, or bytes
  // of them, it is taken for one.
  static constexpr std::size_t kMaxHeldBack = 64;
  static constexpr std::size_t kMaxHeldBackBytes = 1024 * 1024;

  explicit RoomReader(Tell tell) : tell_(std::move(tell)) {}

  // A new connection to where (HOST:PORT as typed); returns the CON to send,
  // asking to resume when the transcript holds events of the room's
  // numbering.
  std::string StartConnection(std::string where, std::string_view nickname,
                              protocol::JoinSecrets secrets = {});

  // One piece (a message without its end byte); a farewell when the host
  // says why it closes.
  std::optional<Farewell> Read(std::string_view piece);

  // The connection is gone. What a host that never answered sent is shown:
  // such a host is a plain one that closed before its list.
  void ConnectionLost();

 private:
  // How far this connection has told the two kinds of host apart.
  enum class Host {
    kUnanswered,  // pieces are held back
    kUnsure,      // more came than an extension host sends before its
                  // answer; shown as a plain host's, but an answer still
                  // counts
    kPlain,
    kExtension,
  };

  void ReadPlain(std::string_view piece);
  void ReadExtension(std::string_view piece);
  void Answered(const protocol::Offer& offer);
  void ShowHeldBack();
  // An ENT, LEA, MSG or LST; the others are ignored.
  void ShowRoomPiece(std::string_view piece,
                     std::optional<protocol::Sequence> number);
  void Show(ClientEvent event);

  Tell tell_;
  // Across connections: the numbering and the last event shown of it.
  std::optional<protocol::ResumePoint> held_;
  bool retention_told_ = false;

  // This connection's.
  std::string where_;
  Host host_ = Host::kUnanswered;
  std::vector<std::string> held_back_;
  std::size_t held_back_bytes_ = 0;
  bool resuming_ = false;
  bool in_history_ = false;
  bool earlier_shown_ = false;
  std::optional<protocol::Sequence> next_number_;
};

}  // namespace oxli::client

#endif  // OXLI_CLIENT_ROOM_READER_H_
