/*
 * Runs a check in a forked child whose file size is capped, so writes past the cap fail there
 * while the test process keeps its own limits.
 */
#include "support/FullDisk.h"

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bltest {

bool onFullDisk(size_t bytes, const std::function<bool()> &work) {
  const pid_t child = ::fork();
  if (child < 0)
    return false;
  if (child == 0) {
    // The cap holds for each file, not for their sum.
    const rlimit limit{bytes, bytes};
    ::signal(SIGXFSZ, SIG_IGN); // the write fails instead of ending the process
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::_exit(work() ? 0 : 1);
  }
  int status = 0;
  return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace bltest
