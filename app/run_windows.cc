#include <QApplication>
#include <cstdlib>
#include <optional>
#include <string>

#include "app/password_file.h"
#include "app/print_error.h"
#include "app/windows.h"
#include "ui/windows/client_windows.h"
#include "ui/windows/display_check.h"
#include "ui/windows/host_windows.h"
#include "ui/windows/window_style.h"

namespace oxli::app {

namespace {

// what: "host" or "join", what --headless does without a window.
bool DisplayOrComplain(const char* what) {
  if (ui::DisplayAvailable(std::getenv)) return true;
  PrintError(std::string("no display to open a window on; run it with "
                         "--headless to ") +
             what + " without one (see --help)");
  return false;
}

}  // namespace

int RunWindows(int& argc, char** argv, const CommandLine& line) {
  if (!DisplayOrComplain("host")) return 1;
  QApplication application(argc, argv);
  QGuiApplication::setDesktopFileName(QStringLiteral("oxli"));
  QApplication::setWindowIcon(ui::ProgramIcon());
  ui::HostWindows windows({}, line.limits);
  windows.host().SetListenAddress(line.bind_address);
  windows.host().SetWebNames(line.web_names);
  if (!UsePasswordFile(line, windows.host())) return 1;
  if (const std::optional<std::string> problem =
          windows.host().UseHistory(line.history)) {
    PrintError(ui::HistoryFileErrorText(line.history.file, *problem));
    return 1;
  }
  windows.start().show();
  return QApplication::exec();
}

int RunJoinWindow(int& argc, char** argv, const CommandLine& line) {
  if (!DisplayOrComplain("join")) return 1;
  QApplication application(argc, argv);
  QGuiApplication::setDesktopFileName(QStringLiteral("oxli-join"));
  QApplication::setWindowIcon(ui::ProgramIcon());
  ui::ClientWindows windows;
  // What the command line gives wins over the last join; the port only when
  // it was given.
  windows.join().Fill(
      QString::fromStdString(line.server),
      line.port_given ? QString::fromStdString(line.port_text) : QString(),
      QString::fromStdString(line.nickname.value_or(std::string())));
  windows.join().show();
  return QApplication::exec();
}

}  // namespace oxli::app
