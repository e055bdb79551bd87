/*
 * Tests the order that UserListItem gives a QListWidget and which entry RemoveListItem takes out
 * of it. Sorting ignores case while removal goes by exact spelling, so names that differ just in
 * case lie side by side and must still be told apart. A table gives chosen cases for sorted and
 * unsorted lists, and a seeded random test then compares the sorted removal with the unsorted one.
 */
#include "ui/windows/user_list.h"

#include <QListWidget>
#include <QTest>
#include <algorithm>
#include <random>

namespace oxli::ui {

class UserListTest : public QObject {
  Q_OBJECT

 private slots:
  void removeListItemShouldTakeTheEntrySpelledExactly_data() {
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("left");
    QTest::newRow("exact") << QStringList{"alice", "Bob", "carol"} << "Bob"
                           << QStringList{"alice", "carol"};
    QTest::newRow("other case stays")
        << QStringList{"alice", "Bob"} << "bOB" << QStringList{"alice", "Bob"};
    QTest::newRow("only the one spelled so of three that differ in case")
        << QStringList{"bob", "BOB", "Bob"} << "Bob"
        << QStringList{"bob", "BOB"};
    // Both entries match when case is ignored, so a search that stops at the first such match
    // could take the wrong one.
    QTest::newRow("long s, which Qt folds to s")
        << QStringList{"ſam", "Sam"} << "Sam" << QStringList{"ſam"};
    QTest::newRow("s, next to long s")
        << QStringList{"Sam", "ſam"} << "ſam" << QStringList{"Sam"};
    // One call removes one entry: the "" at index 1 goes and the one at index 3 stays.
    QTest::newRow("the first of two spelled alike")
        << QStringList{"a", "", "b", ""} << "" << QStringList{"a", "b", ""};
    QTest::newRow("not in the list")
        << QStringList{"alice", "bob"} << "bo" << QStringList{"alice", "bob"};
    QTest::newRow("beyond ASCII") << QStringList{"Zoë", "ÆRØ", "ærø"} << "ærø"
                                  << QStringList{"Zoë", "ÆRØ"};
    QTest::newRow("empty list") << QStringList{} << "x" << QStringList{};
  }

  void removeListItemShouldTakeTheEntrySpelledExactly() {
    QFETCH(QStringList, entries);
    QFETCH(QString, name);
    QFETCH(QStringList, left);
    for (const bool sorting : {false, true}) {
      QListWidget list;
      list.setSortingEnabled(sorting);
      for (const QString& entry : entries) {
        // The list widget takes ownership of the item and deletes it.
        list.addItem(new UserListItem(entry));
      }
      RemoveListItem(list, name);

      QStringList remaining;
      for (int i = 0; i < list.count(); ++i) remaining << list.item(i)->text();
      QStringList expected = left;
      if (sorting) {
        // The sorted pass borrows UserListItem's own order for the expected names, so it checks
        // which entry went and not whether that order is right.
        std::sort(expected.begin(), expected.end(),
                  [](const QString& a, const QString& b) {
                    return UserListItem(a) < UserListItem(b);
                  });
      }
      QCOMPARE(remaining, expected);
    }
  }

  void sortedListShouldOrderAlphabeticallyApartFromCase() {
    QListWidget list;
    list.setSortingEnabled(true);
    // "_x" tells lower-case folding from upper-case: '_' (0x5F) comes before 'a' (0x61) but after
    // 'A' (0x41).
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
    // The fixed seed gives the same names on every run, so a failure can be repeated.
    std::mt19937 random(7);
    const QString letters = "aAbBéÉsSſ";
    const auto random_name = [&] {
      QString name;
      // Lengths are 0 to 2 over nine letters, which allows 91 names in all. Duplicates, empty
      // names and case variants therefore turn up often among 30 entries.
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
      // Copied row by row from the sorted list, and left unsorted, so both start out identical and
      // the first of two equal names is the same row in each.
      QListWidget plain;
      for (int i = 0; i < sorted.count(); ++i) {
        plain.addItem(sorted.item(i)->text());
      }
      for (int i = 0; i < 20; ++i) {
        const QString name = random_name();
        RemoveListItem(sorted, name);
        RemoveListItem(plain, name);
        // Equal counts keep plain.item(row) from being null in the loop below.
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
