// Ghost-space collection time with many processes: spawns N children (default 500) that each
// hold one shared deleted file open, then times collections at 1, 2, 4 and 8 workers.
// Usage: ghost-bench [processes] [runs]
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "BenchTiming.h"
#include "GhostSpace.h"

using namespace baylark;
extern char **environ;

namespace {
// One lsof +L1 run over the same processes, output discarded; seconds.
double timeLsof() {
  // -n and -P skip host and port name lookups, which would otherwise add to the time; +L1 lists
  // open files with a link count below 1, that is, deleted ones.
  const char *argv[] = {"/usr/bin/lsof", "-w", "-n", "-P", "+L1", nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const auto start = Clock::now();
  pid_t pid;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char **>(argv), environ) != 0)
    return -1;
  posix_spawn_file_actions_destroy(&actions);
  ::waitpid(pid, nullptr, 0);
  // Taken after waitpid, so the figure spans the whole life of the process, its start-up included.
  return seconds(start);
}
} // namespace

int main(int argc, char **argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 500;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 7;
  char folder[] = "/tmp/ghost-bench-XXXXXX";
  if (!::mkdtemp(folder))
    return 1;
  const std::string file = std::string(folder) + "/held.bin";
  {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::vector<char> block(1 << 20, 'g');
    // 12 writes of 1 MiB give 12,582,912 bytes of real data, not a sparse hole.
    for (int i = 0; i < 12; ++i)
      if (::write(fd, block.data(), block.size()) < 0)
        return 1;
    ::close(fd);
  }
  std::vector<pid_t> children;
  for (int i = 0; i < count; ++i) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      // The descriptor stays open on purpose: after the parent's unlink, these descriptors alone
      // keep the file's blocks allocated. _exit avoids flushing stdio buffers copied from the
      // parent.
      if (::open(file.c_str(), O_RDONLY) < 0)
        ::_exit(1);
      ::pause();
      ::_exit(0);
    }
    // A failed fork returns -1 and must stay out of the list, because kill(-1) would signal every
    // process this user may signal.
    if (pid > 0)
      children.push_back(pid);
  }
  ::usleep(500'000); // let every child open the file
  ::unlink(file.c_str());
  ::rmdir(folder);

  const LinuxProcessSource processes;
  const DesktopEntryIndex applications(DesktopEntryIndex::defaultFolders(), "");
  const GhostSpace ghost(processes, applications);
  std::printf("%d children; %d runs each; median seconds\n", count, runs);
  for (int workers : {1, 2, 4, 8}) {
    std::vector<double> times;
    // Overwritten by each run, so the counts printed below come from the last run, while the time
    // is the median of them all.
    GhostReport report;
    for (int r = 0; r < runs; ++r) {
      report = ghost.collect(GhostSpace::defaultMinimumBytes, "/tmp", workers);
      times.push_back(report.duration);
    }
    std::printf("workers %d: %.4f s  (checked %d, unchecked %d, groups %zu, total %lld bytes)\n",
                workers, median(times), report.checkedProcesses, report.uncheckedProcesses,
                report.groups.size(), static_cast<long long>(report.totalBytes));
  }
  // Runs before the children are killed, so lsof meets the same processes and held file.
  std::vector<double> lsof;
  for (int r = 0; r < runs; ++r)
    lsof.push_back(timeLsof());
  std::printf("lsof +L1 (for scale): %.4f s\n", median(lsof));
  // Signal all first, then reap: the children sleep in pause() until killed, so waiting earlier
  // would block forever.
  for (pid_t pid : children)
    ::kill(pid, SIGKILL);
  for (pid_t pid : children)
    ::waitpid(pid, nullptr, 0);
  return 0;
}
