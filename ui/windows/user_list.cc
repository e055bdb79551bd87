#include "ui/windows/user_list.h"

#include <QListWidget>

namespace oxli::ui {

bool UserListItem::operator<(const QListWidgetItem& other) const {
  const int order = text().compare(other.text(), Qt::CaseInsensitive);
  return order != 0 ? order < 0 : text() < other.text();
}

namespace {

int CompareApartFromCase(const QListWidget& list, int row,
                         const QString& name) {
  return list.item(row)->text().compare(name, Qt::CaseInsensitive);
}

// The first row not ordered before name. Entries equal apart from case sort
// together, and the first of them is the first in list order.
int FirstRowNotBefore(const QListWidget& list, const QString& name) {
  int low = 0;
  int high = list.count();
  while (low < high) {
    const int middle = low + (high - low) / 2;
    if (CompareApartFromCase(list, middle, name) < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

}  // namespace

void RemoveListItem(QListWidget& list, const QString& name) {
  const int count = list.count();
  if (list.isSortingEnabled()) {
    const int row = FirstRowNotBefore(list, name);
    if (row < count && CompareApartFromCase(list, row, name) == 0) {
      delete list.takeItem(row);
    }
    return;
  }
  for (int row = 0; row < count; ++row) {
    if (CompareApartFromCase(list, row, name) == 0) {
      delete list.takeItem(row);
      return;
    }
  }
}

}  // namespace oxli::ui
