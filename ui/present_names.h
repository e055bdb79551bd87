#ifndef OXLI_UI_PRESENT_NAMES_H_
#define OXLI_UI_PRESENT_NAMES_H_

#include <string>
#include <vector>

#include "client/client_view.h"

namespace oxli::ui {

// Who is in the room, followed from the client's events as the chat
// window's list follows them: the room's list whole, then each live join
// and leave; replayed events leave it alone, and a lost connection empties
// it. One thread at a time.
class PresentNames {
 public:
  void Follow(const client::ClientEvent& event);

  // For the screen, sorted as the window's list is: alphabetical apart from
  // case, names equal apart from case in a fixed order. Empty names are
  // never listed.
  std::vector<std::string> Sorted() const;

 private:
  // As the room spelled them.
  std::vector<std::string> names_;
};

}  // namespace oxli::ui

#endif  // OXLI_UI_PRESENT_NAMES_H_
