#include <QApplication>
#include <cstdlib>
#include <iostream>

#include "app/windows.h"
#include "ui/windows/display_check.h"
#include "ui/windows/host_windows.h"
#include "ui/windows/window_style.h"

namespace oxli::app {

int RunWindows(int& argc, char** argv, const CommandLine& line) {
  if (!ui::DisplayAvailable(std::getenv)) {
    std::cerr << "oxli: no display to open a window on; run it with "
                 "--headless to host without one (see --help)"
              << std::endl;
    return 1;
  }
  QApplication application(argc, argv);
  QGuiApplication::setDesktopFileName(QStringLiteral("oxli"));
  QApplication::setWindowIcon(ui::ProgramIcon());
  ui::HostWindows windows;
  windows.host().SetListenAddress(line.bind_address);
  windows.start().show();
  return QApplication::exec();
}

}  // namespace oxli::app
