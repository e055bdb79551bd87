#include "ui/windows/user_list.h"

#include <QListWidget>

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

}  // namespace oxli::ui
