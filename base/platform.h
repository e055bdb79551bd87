#ifndef OXLI_BASE_PLATFORM_H_
#define OXLI_BASE_PLATFORM_H_

#include <cstddef>
#include <string>
#include <vector>

// The few calls that differ between operating systems, kept in one place.
namespace oxli::base::platform {

// The machine's first non-loopback IPv4 address as dotted text, or
// "127.0.0.1" when it has none.
std::string FirstNonLoopbackIPv4();

// Every address of the machine's interfaces, loopback included, as text.
std::vector<std::string> MachineAddresses();

// The machine's name as the system gives it; empty when it gives none.
std::string MachineName();

// Raises the soft limit on open files to the hard limit, so that the number
// of client slots, not a default of 1024, decides how many clients fit.
// Returns the soft limit in force afterwards, 0 when unknown.
long RaiseOpenFileLimit();

// Gives memory the allocator holds but no longer uses back to the system,
// where the allocator allows that (glibc's keeps it otherwise).
void ReleaseFreeMemory();

// Memory straight from the system, in whole pages, outside the heap; freed
// with FreePages of the same size. Throws std::bad_alloc when there is none.
void* AllocatePages(std::size_t size);
void FreePages(void* pages, std::size_t size);

// Has large blocks (a join storm's user lists, each as long as the room)
// come straight from the system and go back to it when freed, so that they
// never leave holes in the heap among the clients' small records, and has
// every thread share one heap. This changes the allocator for the whole
// process, so only a process that does nothing but host calls it
// (headless), never one that runs Qt beside the room. Where the allocator
// offers no such setting, nothing changes.
void TuneAllocatorForHosting();

// The cores this process may run on.
int UsableCores();

// Names the calling thread as tools that list a process's threads show it
// (top -H, /proc/PID/task/TID/comm); at most 15 characters are kept.
void NameThisThread(const char* name);

// Has a write to a pipe or socket whose reader is gone fail with an error
// instead of ending the process.
void IgnoreBrokenPipe();

// Has SIGHUP, which asks a host to load its certificate again, never end
// the process, whether or not anything catches it.
void IgnoreHangUp();

}  // namespace oxli::base::platform

#endif  // OXLI_BASE_PLATFORM_H_
