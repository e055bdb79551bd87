#include <QApplication>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "app/host_tls.h"
#include "app/password_file.h"
#include "app/print_error.h"
#include "app/tls_reloader.h"
#include "app/windows.h"
#include "base/platform.h"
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
  // As without a window: SIGHUP only ever loads the certificate again.
  base::platform::IgnoreHangUp();
  const HostTls tls = OpenHostTls(line.host_tls);
  if (!tls.error.empty()) {
    PrintError(tls.error);
    return 1;
  }
  QApplication application(argc, argv);
  QGuiApplication::setDesktopFileName(QStringLiteral("oxli"));
  QApplication::setWindowIcon(ui::ProgramIcon());
  ui::HostWindows windows({}, line.limits);
  windows.host().SetListenAddress(line.bind_address);
  windows.host().SetWebNames(line.web_names);
  if (!UsePasswordFile(line, windows.host())) return 1;
  windows.host().RequireTls(line.host_tls.required);
  if (const std::optional<std::string> problem =
          windows.host().UseHistory(line.history)) {
    PrintError(ui::HistoryFileErrorText(line.history.file, *problem));
    return 1;
  }
  // Made after the windows it tells, so it stops before they go.
  std::optional<TlsReloader> reloader;
  if (tls.tls) {
    windows.host().UseTls(tls.tls);
    windows.start().SetTlsCertificateText(
        [&tls] { return CertificateText(*tls.tls); });
    reloader.emplace(tls.tls, [&windows](std::string text) {
      windows.AddNotice(std::move(text));
    });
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
      QString::fromStdString(line.tls && !line.server.empty()
                                 ? "tls://" + line.server
                                 : line.server),
      line.port_given ? QString::fromStdString(line.port_text) : QString(),
      QString::fromStdString(line.nickname.value_or(std::string())));
  windows.join().SetInvite(line.invite);
  windows.join().show();
  return QApplication::exec();
}

}  // namespace oxli::app
