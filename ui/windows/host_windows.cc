#include "ui/windows/host_windows.h"

namespace oxli::ui {

// The callback names chat_ before it is constructed, which works because batches are rendered
// later, from the event loop.
HostWindows::HostWindows(WindowSeams seams, host::RoomLimits limits)
    : room_events_([this](std::vector<RoomEvent> batch) {
        chat_.ShowRoomEvents(batch);
      }),
      host_(room_events_, limits),
      chat_(host_, general_, std::move(seams.flash), std::move(seams.confirm),
            [this] { ShutdownHost(); }),
      start_(host_, general_, chat_, std::move(seams.message_box)) {}

HostWindows::~HostWindows() { host_.Shutdown(); }

void HostWindows::AddNotice(std::string text) {
  // The room's events are carried to the GUI thread from any thread.
  static_cast<host::RoomView&>(room_events_)
      .Deliver(host::RoomEvent::Notice(text));
}

void HostWindows::ShutdownHost() {
  if (!general_.BeginShutdown()) return;
  host_.Shutdown();
  chat_.close();
  start_.close();
}

}  // namespace oxli::ui
