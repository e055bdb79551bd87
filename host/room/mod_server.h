#ifndef OXLI_HOST_ROOM_MOD_SERVER_H_
#define OXLI_HOST_ROOM_MOD_SERVER_H_

#include <string>

namespace oxli::host {

// The host's own nickname, set once by a successful start.
class ModServer {
 public:
  const std::string& MyNickname() const { return my_nickname_; }
  void SetMyNickname(std::string nickname) {
    my_nickname_ = std::move(nickname);
  }

 private:
  std::string my_nickname_;
};

}  // namespace oxli::host

#endif  // OXLI_HOST_ROOM_MOD_SERVER_H_
