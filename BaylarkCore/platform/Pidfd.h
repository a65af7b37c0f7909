#pragma once
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

// Processes held through pidfds, so that a pid the system has handed to another process is
// never signalled. Plain system calls only: usable in a forked child before exec.
namespace baylark::pidfd {

// The system calls themselves: the C library's own pidfd header is not usable from C++ on
// every release (it lacks C linkage), so a build would not link.
inline int open(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
inline int sendSignal(int handle, int signal) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, handle, signal, nullptr, 0));
}

// Sends `signal` to the process `pid` names, provided `isIt()` holds once a pidfd for it is held:
// the signal reaches the process checked, or none. False, with errno set, when no pidfd could
// be taken.
template <class Check> bool signalIfStill(pid_t pid, int signal, Check isIt) {
  const int handle = open(pid);
  if (handle < 0)
    return false;
  if (isIt())
    sendSignal(handle, signal);
  ::close(handle);
  return true;
}

} // namespace baylark::pidfd
