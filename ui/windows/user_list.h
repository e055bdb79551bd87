#ifndef OXLI_UI_WINDOWS_USER_LIST_H_
#define OXLI_UI_WINDOWS_USER_LIST_H_

#include <QListWidgetItem>
#include <QString>

class QListWidget;

namespace oxli::ui {

// An entry of a sorted user list: alphabetical apart from case, as a list
// box sorts; names equal apart from case keep a fixed order among themselves.
class UserListItem : public QListWidgetItem {
 public:
  explicit UserListItem(const QString& name) : QListWidgetItem(name) {}
  bool operator<(const QListWidgetItem& other) const override;
};

// Removes the first entry, in list order, spelled exactly name; the list is
// left as it is when there is none. The room names the very spelling it had
// added (host::RoomView::UserListRemove), so no case rule of the window's
// own may pick another entry: Qt's and the room's differ on rare characters
// ("ſam" and "Sam"). A sorting list must hold UserListItems: there the entry
// is found by bisection, so that a room of thousands leaving at once does not
// stall the window.
void RemoveListItem(QListWidget& list, const QString& name);

// Removes the first entry, in list order, equal to name apart from case by
// the room's rule (protocol::EqualIgnoringCase): a client's list comes from
// the room's messages, whose leave may spell the name another way than the
// list does. Found by bisection in a sorting list of UserListItems.
void RemoveListItemApartFromCase(QListWidget& list, const QString& name);

}  // namespace oxli::ui

#endif  // OXLI_UI_WINDOWS_USER_LIST_H_
