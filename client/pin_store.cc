#include "client/pin_store.h"

#include <QSettings>
#include <QString>
#include <cctype>

namespace oxli::client {
namespace {

QSettings Pins() {
  return QSettings(QStringLiteral("oxli"), QStringLiteral("pins"));
}

// Host names compare apart from case; the port keeps them apart.
QString Key(const Destination& where) {
  std::string key = where.Display();
  for (char& c : key)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return QStringLiteral("sha256/") + QString::fromStdString(key);
}

}  // namespace

std::optional<std::string> PinStore::Pinned(const Destination& where) const {
  const QVariant value = Pins().value(Key(where));
  if (!value.isValid()) return std::nullopt;
  return value.toString().toStdString();
}

void PinStore::Pin(const Destination& where, const std::string& sha256) {
  QSettings pins = Pins();
  pins.setValue(Key(where), QString::fromStdString(sha256));
  pins.sync();
}

void PinStore::Remove(const Destination& where) {
  QSettings pins = Pins();
  pins.remove(Key(where));
  pins.sync();
}

std::string PinStore::FileName() const {
  return Pins().fileName().toStdString();
}

std::string PinStore::LineOf(const Destination& where) const {
  // The line as QSettings writes it under [sha256]: a key's colons and
  // brackets escaped.
  std::string line;
  for (const char c : Key(where).mid(7).toStdString()) {
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' ||
        c == '_') {
      line.push_back(c);
    } else {
      constexpr char kHex[] = "0123456789ABCDEF";
      line += '%';
      line.push_back(kHex[static_cast<unsigned char>(c) >> 4]);
      line.push_back(kHex[static_cast<unsigned char>(c) & 0x0F]);
    }
  }
  return line + "=…";
}

std::string RemovePinAdvice(const PinStore& pins, const Destination& where) {
  return "If you know the host has a new certificate, remove the line " +
         pins.LineOf(where) + " under [sha256] in " + pins.FileName() +
         ", then join again.";
}

}  // namespace oxli::client
