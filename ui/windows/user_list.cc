#include "ui/windows/user_list.h"

#include <QListWidget>

#include "protocol/display_text.h"

namespace oxli::ui {

namespace {

// The order of a sorted user list.
bool ListsBefore(const QString& a, const QString& b) {
  const int order = a.compare(b, Qt::CaseInsensitive);
  return order != 0 ? order < 0 : a < b;
}

// The first row not ordered before name.
int FirstRowNotBefore(const QListWidget& list, const QString& name) {
  int low = 0;
  int high = list.count();
  while (low < high) {
    const int middle = low + (high - low) / 2;
    if (ListsBefore(list.item(middle)->text(), name)) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

// The first row whose entry is not before name apart from case.
int FirstRowNotBeforeApartFromCase(const QListWidget& list,
                                   const QString& name) {
  int low = 0;
  int high = list.count();
  while (low < high) {
    const int middle = low + (high - low) / 2;
    if (list.item(middle)->text().compare(name, Qt::CaseInsensitive) < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

bool EqualByTheRoomsRule(const QListWidgetItem& item, const std::string& name) {
  return protocol::EqualIgnoringCase(item.text().toStdString(), name);
}

}  // namespace

bool UserListItem::operator<(const QListWidgetItem& other) const {
  return ListsBefore(text(), other.text());
}

void RemoveListItem(QListWidget& list, const QString& name) {
  const int count = list.count();
  if (list.isSortingEnabled()) {
    const int row = FirstRowNotBefore(list, name);
    if (row < count && list.item(row)->text() == name) {
      delete list.takeItem(row);
    }
    return;
  }
  for (int row = 0; row < count; ++row) {
    if (list.item(row)->text() == name) {
      delete list.takeItem(row);
      return;
    }
  }
}

void RemoveListItemApartFromCase(QListWidget& list, const QString& name) {
  const std::string wanted = name.toStdString();
  const int count = list.count();
  int row = 0;
  if (list.isSortingEnabled()) {
    // Qt's case rule and the room's agree but for rare characters: the
    // entries equal to name by Qt's sit together, and the room's rule picks
    // among them; only when none fits is the whole list searched.
    for (row = FirstRowNotBeforeApartFromCase(list, name);
         row < count &&
         list.item(row)->text().compare(name, Qt::CaseInsensitive) == 0;
         ++row) {
      if (EqualByTheRoomsRule(*list.item(row), wanted)) {
        delete list.takeItem(row);
        return;
      }
    }
    row = 0;
  }
  for (; row < count; ++row) {
    if (EqualByTheRoomsRule(*list.item(row), wanted)) {
      delete list.takeItem(row);
      return;
    }
  }
}

}  // namespace oxli::ui
