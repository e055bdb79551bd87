#include "app/host_tls.h"

#include <utility>

#include "host/tls/certificate_summary.h"
#include "host/tls/self_signed.h"
#include "ui/start_checks.h"

namespace oxli::app {

HostTls OpenHostTls(const TlsOptions& options) {
  if (!options.on()) return {};
  namespace tls = host::tls;
  tls::PairPaths paths{options.certificate_file, options.key_file};
  if (options.certificate_file.empty()) {
    tls::KeptPair kept =
        tls::KeepSelfSignedForThisMachine(tls::StateDirectory());
    if (!kept.error.empty()) return {nullptr, ui::TlsErrorText(kept.error)};
    paths = std::move(kept.paths);
  }
  tls::ReloadableTls::Opened opened = tls::ReloadableTls::Open(
      std::move(paths), tls::ReloadableTls::Clock::now());
  if (!opened.holder) return {nullptr, ui::TlsErrorText(opened.error)};
  return {std::move(opened.holder), {}};
}

std::string CertificateText(const host::tls::ReloadableTls& tls) {
  return host::tls::StartLine(tls.Current()->summary());
}

}  // namespace oxli::app
