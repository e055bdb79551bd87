#include "ui/windows/user_list.h"

#include <QListWidget>
#include <QTest>
#include <random>

namespace oxli::ui {

class UserListTest : public QObject {
  Q_OBJECT

 private slots:
  void removeListItemShouldTakeTheFirstEntryEqualApartFromCase_data() {
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("left");
    QTest::newRow("other case") << QStringList{"alice", "Bob", "carol"} << "bOB"
                                << QStringList{"alice", "carol"};
    QTest::newRow("only the first of two that differ in case")
        << QStringList{"bob", "BOB", "Bob"} << "Bob"
        << QStringList{"BOB", "Bob"};
    QTest::newRow("not in the list")
        << QStringList{"alice", "bob"} << "bo" << QStringList{"alice", "bob"};
    QTest::newRow("empty name takes the first empty entry")
        << QStringList{"a", "", "b", ""} << "" << QStringList{"a", "b", ""};
    QTest::newRow("empty name, no empty entry")
        << QStringList{"a", "b"} << "" << QStringList{"a", "b"};
    QTest::newRow("beyond ASCII")
        << QStringList{"Zoë", "ÆRØ"} << "ærø" << QStringList{"Zoë"};
    QTest::newRow("empty list") << QStringList{} << "x" << QStringList{};
  }

  void removeListItemShouldTakeTheFirstEntryEqualApartFromCase() {
    QFETCH(QStringList, entries);
    QFETCH(QString, name);
    QFETCH(QStringList, left);
    QListWidget list;
    list.addItems(entries);

    RemoveListItem(list, name);

    QStringList remaining;
    for (int i = 0; i < list.count(); ++i) remaining << list.item(i)->text();
    QCOMPARE(remaining, left);
  }

  void sortedListShouldOrderAlphabeticallyApartFromCase() {
    QListWidget list;
    list.setSortingEnabled(true);
    for (const char* name : {"carol", "Bob", "alice", "bob", "Dave", "_x"}) {
      list.addItem(new UserListItem(name));
    }
    QStringList order;
    for (int i = 0; i < list.count(); ++i) order << list.item(i)->text();
    QCOMPARE(order,
             (QStringList{"_x", "alice", "Bob", "bob", "carol", "Dave"}));
  }

  // A sorted list finds the entry another way; it must take the same one the
  // plain scan takes from the same entries.
  void removalFromASortedListShouldMatchThePlainScan() {
    std::mt19937 random(7);
    const QString letters = "aAbBéÉ";
    const auto random_name = [&] {
      QString name;
      const int length = static_cast<int>(random() % 3);
      for (int i = 0; i < length; ++i) {
        name += letters[static_cast<int>(random() % letters.size())];
      }
      return name;
    };
    for (int round = 0; round < 50; ++round) {
      QListWidget sorted;
      sorted.setSortingEnabled(true);
      for (int i = 0; i < 30; ++i)
        sorted.addItem(new UserListItem(random_name()));
      QListWidget plain;
      for (int i = 0; i < sorted.count(); ++i) {
        plain.addItem(sorted.item(i)->text());
      }
      for (int i = 0; i < 20; ++i) {
        const QString name = random_name();
        RemoveListItem(sorted, name);
        RemoveListItem(plain, name);
        QCOMPARE(sorted.count(), plain.count());
        for (int row = 0; row < sorted.count(); ++row) {
          QCOMPARE(sorted.item(row)->text(), plain.item(row)->text());
        }
      }
    }
  }
};

}  // namespace oxli::ui

QTEST_MAIN(oxli::ui::UserListTest)
#include "user_list_test.moc"
