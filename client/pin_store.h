#ifndef OXLI_CLIENT_PIN_STORE_H_
#define OXLI_CLIENT_PIN_STORE_H_

#include <optional>
#include <string>

#include "client/destination.h"

namespace oxli::client {

// The fingerprints of certificates the user chose to trust, one for each
// host and port, in the user's settings: the window client and the terminal
// client share them. Any thread; each call reads or writes the file anew,
// so two processes see each other's pins.
class PinStore {
 public:
  std::optional<std::string> Pinned(const Destination& where) const;
  void Pin(const Destination& where, const std::string& sha256);
  void Remove(const Destination& where);

  // Where a person removes a pin by hand: the file, and the pin's line in it.
  std::string FileName() const;
  std::string LineOf(const Destination& where) const;
};

// What to do about a certificate that changed: the warning's last words.
std::string RemovePinAdvice(const PinStore& pins, const Destination& where);

}  // namespace oxli::client

#endif  // OXLI_CLIENT_PIN_STORE_H_
