/*
 * Checks how DisplayAvailable judges, from environment variables alone, whether there is a display
 * to show windows on. Each data row pairs a made-up environment with the expected answer, and the
 * test passes in a lookup over that map in place of the real environment. It runs without an
 * application object, so the test itself needs no display.
 */
#include "ui/windows/display_check.h"

#include <QTest>
#include <map>
#include <string>

namespace oxli::ui {

using Environment = std::map<std::string, std::string>;

}  // namespace oxli::ui

Q_DECLARE_METATYPE(oxli::ui::Environment)

namespace oxli::ui {

class DisplayCheckTest : public QObject {
  Q_OBJECT

 private slots:
  void displayShouldBeJudgedFromTheEnvironment_data() {
    QTest::addColumn<Environment>("environment");
    QTest::addColumn<bool>("available");
    QTest::newRow("nothing set") << Environment{} << false;
    QTest::newRow("X11") << Environment{{"DISPLAY", ":0"}} << true;
    QTest::newRow("Wayland")
        << Environment{{"WAYLAND_DISPLAY", "wayland-0"}} << true;
    QTest::newRow("empty DISPLAY") << Environment{{"DISPLAY", ""}} << false;
    QTest::newRow("offscreen needs none")
        << Environment{{"QT_QPA_PLATFORM", "offscreen"}} << true;
    QTest::newRow("xcb without X11")
        << Environment{{"QT_QPA_PLATFORM", "xcb"},
                       {"WAYLAND_DISPLAY", "wayland-0"}}
        << false;
    QTest::newRow("xcb with X11")
        << Environment{{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ":1"}} << true;
    QTest::newRow("wayland-egl without Wayland")
        << Environment{{"QT_QPA_PLATFORM", "wayland-egl"}, {"DISPLAY", ":1"}}
        << false;
    // WAYLAND_DISPLAY is not set, so the first entry cannot work, but DISPLAY serves the second:
    // one usable entry in the list is enough.
    QTest::newRow("a list falls back to xcb")
        << Environment{{"QT_QPA_PLATFORM", "wayland;xcb"}, {"DISPLAY", ":1"}}
        << true;
    QTest::newRow("a list with nothing to show on")
        << Environment{{"QT_QPA_PLATFORM", "wayland;xcb"}} << false;
    QTest::newRow("platform with arguments")
        << Environment{{"QT_QPA_PLATFORM", "vnc:size=800x600"}} << true;
  }

  void displayShouldBeJudgedFromTheEnvironment() {
    QFETCH(Environment, environment);
    QFETCH(bool, available);
    // Unset gives nullptr and empty gives "", as getenv does. The pointer belongs to the map, so
    // the map must outlive its use.
    const auto lookup = [&environment](const char* name) -> const char* {
      const auto found = environment.find(name);
      return found == environment.end() ? nullptr : found->second.c_str();
    };
    QCOMPARE(DisplayAvailable(lookup), available);
  }
};

}  // namespace oxli::ui

QTEST_APPLESS_MAIN(oxli::ui::DisplayCheckTest)
#include "display_check_test.moc"
