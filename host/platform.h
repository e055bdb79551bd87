#ifndef OXLI_HOST_PLATFORM_H_
#define OXLI_HOST_PLATFORM_H_

#include <string>

// The few calls that differ between operating systems, kept in one place.
namespace oxli::host::platform {

// The machine's first non-loopback IPv4 address as dotted text, or
// "127.0.0.1" when it has none.
std::string FirstNonLoopbackIPv4();

// Raises the soft limit on open files to the hard limit, so that the number
// of client slots, not a default of 1024, decides how many clients fit.
// Returns the soft limit in force afterwards, 0 when unknown.
long RaiseOpenFileLimit();

}  // namespace oxli::host::platform

#endif  // OXLI_HOST_PLATFORM_H_
