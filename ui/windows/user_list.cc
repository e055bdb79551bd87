#include "ui/windows/user_list.h"

#include <QListWidget>

namespace oxli::ui {

bool UserListItem::operator<(const QListWidgetItem& other) const {
  const int order = text().compare(other.text(), Qt::CaseInsensitive);
  return order != 0 ? order < 0 : text() < other.text();
}

void RemoveListItem(QListWidget& list, const QString& name) {
  const int last = list.count() - 1;
  for (int i = 0; i <= last; ++i) {
    if (list.item(i)->text().compare(name, Qt::CaseInsensitive) == 0) {
      delete list.takeItem(i);
      return;
    }
  }
}

}  // namespace oxli::ui
