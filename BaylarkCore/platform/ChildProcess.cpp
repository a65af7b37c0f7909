#include "platform/ChildProcess.h"
#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace baylark {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto killGrace = std::chrono::seconds(3);
constexpr auto drainAfterExit = std::chrono::seconds(2);
constexpr auto drainAfterTerm = std::chrono::seconds(5);
constexpr size_t readBufferSize = 16384;

struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup &) = delete;
  SpawnSetup &operator=(const SpawnSetup &) = delete;
};

// argv / envp views over strings that outlive the spawn.
std::vector<char *> pointerList(const std::vector<std::string> &strings) {
  std::vector<char *> list;
  list.reserve(strings.size() + 1);
  for (const std::string &s : strings)
    list.push_back(const_cast<char *>(s.c_str()));
  list.push_back(nullptr);
  return list;
}

int32_t decodeStatus(const siginfo_t &info) {
  if (info.si_code == CLD_EXITED)
    return info.si_status;
  return 128 + info.si_status; // CLD_KILLED, CLD_DUMPED
}

// A member of the group that still runs; zombies waiting for their new parent do not count.
bool groupHasLiveMembers(pid_t group) {
  if (::kill(-group, 0) != 0)
    return false;
  DIR *proc = ::opendir("/proc");
  if (!proc)
    return true;
  bool live = false;
  while (const dirent *entry = ::readdir(proc)) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
      continue;
    const auto stat = readWholeFile(std::string("/proc/") + entry->d_name + "/stat");
    // "pid (comm) state ppid pgrp ...": comm may hold anything, so read after its last ')'.
    const size_t close = stat ? stat->rfind(')') : std::string::npos;
    if (close == std::string::npos)
      continue;
    char state = 0;
    int parent = 0, processGroup = 0;
    if (std::sscanf(stat->c_str() + close + 1, " %c %d %d", &state, &parent, &processGroup) == 3 &&
        processGroup == group && state != 'Z' && state != 'X') {
      live = true;
      break;
    }
  }
  ::closedir(proc);
  return live;
}

void keepTail(std::string &text, size_t cap) {
  if (text.size() > cap)
    text.erase(0, text.size() - cap);
}

// Nothing a run started outlives it: whatever is left of the tool's group gets TERM, and KILL
// after the grace. The tool itself has exited and is reaped only after the TERM.
void endGroup(pid_t pid) {
  ::kill(-pid, SIGTERM);
  int ignored = 0;
  while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
  }
  const auto killTime = Clock::now() + killGrace;
  while (groupHasLiveMembers(pid)) {
    if (Clock::now() >= killTime) {
      ::kill(-pid, SIGKILL);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

} // namespace

std::optional<ProcessRun> runProcess(const ProcessRequest &request, int *launchError) {
  auto fail = [&](int code) -> std::optional<ProcessRun> {
    if (launchError)
      *launchError = code;
    return std::nullopt;
  };

  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0)
    return fail(errno);
  UniqueFd readEnd, writeEnd;
  *readEnd.slot() = ends[0];
  *writeEnd.slot() = ends[1];

  SpawnSetup setup;
  posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, writeEnd.get(), STDOUT_FILENO);
  if (request.discardStandardError)
    posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  else
    posix_spawn_file_actions_adddup2(&setup.actions, writeEnd.get(), STDERR_FILENO);
  // Descriptors the application opened without close-on-exec must not leak into tools.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  if (request.workingDirectory)
    posix_spawn_file_actions_addchdir_np(&setup.actions, request.workingDirectory->c_str());
  posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&setup.attributes, 0);

  std::vector<std::string> argumentStrings;
  argumentStrings.reserve(request.arguments.size() + 1);
  argumentStrings.push_back(request.executable);
  argumentStrings.insert(argumentStrings.end(), request.arguments.begin(), request.arguments.end());
  const std::vector<char *> argv = pointerList(argumentStrings);
  const std::vector<char *> envp = pointerList(request.environment);

  pid_t pid = -1;
  const int spawnResult = ::posix_spawn(&pid, request.executable.c_str(), &setup.actions,
                                        &setup.attributes, argv.data(), envp.data());
  writeEnd.reset();
  if (spawnResult != 0)
    return fail(spawnResult);

  // Kept within what the clock can add; a time-out that is not positive is already over.
  const double timeout = request.timeoutSeconds > 0 ? std::min(request.timeoutSeconds, 1e9) : 0;
  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(timeout));
  std::vector<char> buffer(readBufferSize);
  ProcessRun run;
  bool exited = false;
  bool pipeDone = false;
  constexpr Clock::time_point never = Clock::time_point::max();
  Clock::time_point killTime = never;
  Clock::time_point giveUpTime = never;

  for (;;) {
    if (exited && pipeDone)
      break;
    if (!exited) {
      // Left a zombie (WNOWAIT) until the end: its pid keeps the group's id ours to signal.
      siginfo_t info{};
      const int waited =
          ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
      // ECHILD: someone else reaped it (SIGCHLD ignored); its status is unknown, not success.
      if ((waited == 0 && info.si_pid == pid) || (waited < 0 && errno == ECHILD)) {
        run.status = waited == 0 ? decodeStatus(info) : -1;
        exited = true;
        giveUpTime = Clock::now() + drainAfterExit;
      }
    }
    // A tool that ended by itself is never timed out, even while a grandchild keeps the
    // pipe open: the drain window after its exit bounds the wait instead.
    if (!run.timedOut && !exited && Clock::now() >= deadline) {
      ::kill(-pid, SIGTERM);
      killTime = Clock::now() + killGrace;
      giveUpTime = Clock::now() + drainAfterTerm;
      run.timedOut = true;
    }
    // Also after the tool itself went on TERM: its helpers that ignore TERM go now.
    if (killTime != never && Clock::now() >= killTime) {
      ::kill(-pid, SIGKILL);
      killTime = never;
    }
    if (giveUpTime != never && exited && Clock::now() >= giveUpTime)
      break;
    if (pipeDone) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    pollfd watch{readEnd.get(), POLLIN, 0};
    if (::poll(&watch, 1, 100) <= 0)
      continue;
    const ssize_t n = ::read(readEnd.get(), buffer.data(), buffer.size());
    if (n > 0) {
      run.output.append(buffer.data(), static_cast<size_t>(n));
      if (run.output.size() > 2 * request.byteCap)
        keepTail(run.output, request.byteCap);
    } else if (n == 0 || errno != EINTR) {
      pipeDone = true;
    }
  }
  endGroup(pid);
  keepTail(run.output, request.byteCap);
  return run;
}

} // namespace baylark
