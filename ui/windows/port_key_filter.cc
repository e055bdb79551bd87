#include "ui/windows/port_key_filter.h"

#include <QKeyEvent>
#include <optional>

namespace oxli::ui {
namespace {

constexpr char16_t kBackspace = 8;

// The character code the key types, as a text box's key-press handler sees
// it, or nullopt for a key that types none. Ctrl with a letter types a control
// code whether or not the platform puts it into the event's text.
std::optional<char16_t> TypedCharacter(const QKeyEvent& event) {
  const int key = event.key();
  switch (key) {
    case Qt::Key_Backspace:
      return kBackspace;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return u'\r';
    case Qt::Key_Escape:
      return u'\x1b';
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Delete:
      return std::nullopt;
    default:
      break;
  }
  const Qt::KeyboardModifiers modifiers = event.modifiers();
  if (modifiers.testFlag(Qt::ControlModifier) &&
      !modifiers.testFlag(Qt::AltModifier) && key >= Qt::Key_A &&
      key <= Qt::Key_Z) {
    return static_cast<char16_t>(key - Qt::Key_A + 1);
  }
  if (event.text().isEmpty()) return std::nullopt;
  return event.text().front().unicode();
}

}  // namespace

bool PortKeyPasses(const QKeyEvent& event) {
  const std::optional<char16_t> typed = TypedCharacter(event);
  if (!typed) return true;
  return *typed == kBackspace || (*typed >= u'0' && *typed <= u'9');
}

bool PortKeyFilter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress &&
      !PortKeyPasses(*static_cast<QKeyEvent*>(event))) {
    return true;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace oxli::ui
