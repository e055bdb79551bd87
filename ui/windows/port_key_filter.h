#ifndef OXLI_UI_WINDOWS_PORT_KEY_FILTER_H_
#define OXLI_UI_WINDOWS_PORT_KEY_FILTER_H_

#include <QObject>

class QKeyEvent;

namespace oxli::ui {

// Whether a key press reaches the port box: Backspace and digits do, and so
// does every key that types no character (arrows, Home, End, Delete, Tab);
// every other character, control characters such as Enter and Ctrl+C, Ctrl+V
// or Ctrl+X included, is discarded. Text that arrives otherwise, such as a
// paste from the context menu, is not a key press and is left to the start
// checks.
bool PortKeyPasses(const QKeyEvent& event);

// Applies PortKeyPasses to the key presses of the object it is installed on.
class PortKeyFilter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace oxli::ui

#endif  // OXLI_UI_WINDOWS_PORT_KEY_FILTER_H_
