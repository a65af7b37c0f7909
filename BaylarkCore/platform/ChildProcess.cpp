#include "platform/ChildProcess.h"
#include "platform/FileSystem.h"
#include "platform/Pidfd.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace baylark {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto killGrace = std::chrono::seconds(3);
constexpr auto drainAfterExit = std::chrono::seconds(2);
constexpr auto drainAfterTerm = std::chrono::seconds(5);
constexpr size_t readBufferSize = 16384;

// What the application tells a run's keeper.
constexpr char tellGo = 'G';   // start the tool: the run was not stopped meanwhile
constexpr char tellTerm = 'T'; // TERM to everything the tool started
constexpr char tellKill = 'K'; // KILL to it
constexpr char tellEnd = 'E';  // the run is over: TERM, KILL after the grace, then leave

// What the keeper tells the application, each in one write.
struct Report {
  char kind;     // reportStarted, reportFailed or reportExited
  int32_t value; // the launch errno, or the tool's status
};
constexpr char reportStarted = 'S';
constexpr char reportFailed = 'F';
constexpr char reportExited = 'X';

// argv / envp views over strings that outlive the run.
std::vector<char *> pointerList(const std::vector<std::string> &strings) {
  std::vector<char *> list;
  list.reserve(strings.size() + 1);
  for (const std::string &s : strings)
    list.push_back(const_cast<char *>(s.c_str()));
  list.push_back(nullptr);
  return list;
}

void keepTail(std::string &text, size_t cap) {
  if (text.size() > cap)
    text.erase(0, text.size() - cap);
}

// ---------------------------------------------------------------------------------------------
// The keeper: a forked copy of the application that starts the tool and ends whatever it left.
// It is the child subreaper of the run, so a daemon that calls setsid or double-forks becomes
// its child instead of escaping to init. The application has other threads, so from the fork
// on only system calls run here: no allocation, no locks, no C++ library.

struct KeeperPlan {
  const char *executable;
  char *const *argv;
  char *const *envp;
  int workingFolder; // or -1
  bool discardStandardError;
  int output;  // write end of the output pipe
  int control; // read end of what the application tells
  int report;  // write end of what the keeper tells
};

void sendReport(int fd, char kind, int32_t value) {
  const Report report{kind, value};
  while (::write(fd, &report, sizeof report) < 0 && errno == EINTR) {
  }
}

// Every descriptor from 3 up is closed (or, with `onExec`, closed at exec) except `keep`.
void closeAllBut(std::initializer_list<int> keep, bool onExec) {
  int sorted[8];
  size_t count = 0;
  for (const int fd : keep)
    if (fd >= 3 && count < 8)
      sorted[count++] = fd;
  std::sort(sorted, sorted + count);
  unsigned first = 3;
  const auto closeRange = [&](unsigned from, unsigned to) {
    if (from > to)
      return;
    if (::syscall(SYS_close_range, from, to, onExec ? CLOSE_RANGE_CLOEXEC : 0) == 0)
      return;
    for (unsigned fd = from; fd <= std::min(to, 65535u); ++fd) // a kernel without close_range
      onExec ? ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC) : ::close(static_cast<int>(fd));
  };
  for (size_t i = 0; i < count; ++i) {
    if (static_cast<unsigned>(sorted[i]) > first)
      closeRange(first, static_cast<unsigned>(sorted[i]) - 1);
    first = static_cast<unsigned>(sorted[i]) + 1;
  }
  closeRange(first, ~0u);
}

void resetSignals() {
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal)
    ::sigaction(signal, &standard, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// The tool itself, in the keeper's child: a session of its own, so it has no controlling
// terminal and a prompt for a password fails at once instead of stopping it.
[[noreturn]] void execTool(const KeeperPlan &plan, int failure) {
  ::setsid();
  // Everything above 2 first, so no dup2 below lands on a descriptor still needed (the
  // application may have been started with 0, 1 or 2 closed).
  const auto above2 = [](int fd) { return fd < 0 ? fd : ::fcntl(fd, F_DUPFD_CLOEXEC, 3); };
  const int out = above2(plan.output);
  failure = above2(failure);
  const int input = above2(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  const int discard =
      plan.discardStandardError ? above2(::open("/dev/null", O_WRONLY | O_CLOEXEC)) : out;
  int error = 0;
  if (out < 0 || failure < 0 || input < 0 || discard < 0 || ::dup2(input, STDIN_FILENO) < 0 ||
      ::dup2(out, STDOUT_FILENO) < 0 || ::dup2(discard, STDERR_FILENO) < 0)
    error = errno;
  else if (plan.workingFolder >= 0 && ::fchdir(plan.workingFolder) != 0)
    error = errno;
  if (error == 0) {
    // Descriptors the application opened without close-on-exec must not leak into tools.
    closeAllBut({failure}, true);
    resetSignals();
    ::execve(plan.executable, plan.argv, plan.envp);
    error = errno;
  }
  while (::write(failure, &error, sizeof error) < 0 && errno == EINTR) {
  }
  ::_exit(127);
}

// The process's parent from /proc/PID/stat, -1 when it is gone.
pid_t parentOf(pid_t pid) {
  char path[32] = "/proc/";
  char digits[16];
  int n = 0;
  for (pid_t rest = pid; rest > 0 && n < 15; rest /= 10)
    digits[n++] = static_cast<char>('0' + rest % 10);
  int at = 6;
  while (n > 0)
    path[at++] = digits[--n];
  std::memcpy(path + at, "/stat", 6);
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return -1;
  char text[512];
  const ssize_t got = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (got <= 0)
    return -1;
  text[got] = 0;
  // "pid (comm) state ppid ...": comm may hold anything, so read after its last ')'.
  const char *close = nullptr;
  for (const char *c = text; *c; ++c)
    if (*c == ')')
      close = c;
  if (!close || close[1] != ' ' || !close[2] || close[3] != ' ')
    return -1;
  pid_t parent = 0;
  for (const char *c = close + 4; *c >= '0' && *c <= '9'; ++c)
    parent = parent * 10 + (*c - '0');
  return parent;
}

struct Family {
  pid_t pid;
  pid_t parent;
};

// Sends the signal to every descendant of the keeper. An orphan is the keeper's own child and
// keeps its pid until reaped here; a deeper one is signalled through a pidfd taken while its
// parent is still the one seen, so a pid used again by another process is never hit.
void signalDescendants(int signal, Family *scratch, size_t capacity) {
  const pid_t self = ::getpid();
  size_t count = 0;
  const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (proc < 0)
    return;
  alignas(8) char entries[8192];
  for (long got; (got = ::syscall(SYS_getdents64, proc, entries, sizeof entries)) > 0;) {
    for (long at = 0; at < got;) {
      const auto *entry = reinterpret_cast<const struct dirent64 *>(entries + at);
      at += entry->d_reclen;
      pid_t pid = 0;
      const char *c = entry->d_name;
      for (; *c >= '0' && *c <= '9'; ++c)
        pid = pid * 10 + (*c - '0');
      if (*c || pid <= 0 || pid == self || count == capacity)
        continue;
      if (const pid_t parent = parentOf(pid); parent > 0)
        scratch[count++] = {pid, parent};
    }
  }
  ::close(proc);
  // Descendants first take the keeper's place as parent, then their own children's.
  pid_t found[4096];
  size_t families = 0;
  found[families++] = self;
  for (bool grew = true; grew;) {
    grew = false;
    for (size_t i = 0; i < count; ++i) {
      bool parentFound = false, known = false;
      for (size_t k = 0; k < families; ++k) {
        parentFound = parentFound || found[k] == scratch[i].parent;
        known = known || found[k] == scratch[i].pid;
      }
      if (parentFound && !known && families < sizeof found / sizeof found[0]) {
        found[families++] = scratch[i].pid;
        grew = true;
      }
    }
  }
  for (size_t k = 1; k < families; ++k) {
    const pid_t pid = found[k];
    pid_t seenParent = 0;
    for (size_t i = 0; i < count; ++i)
      if (scratch[i].pid == pid)
        seenParent = scratch[i].parent;
    const auto send = [&](int which) {
      if (seenParent == self) {
        ::kill(pid, which);
        return;
      }
      if (!pidfd::signalIfStill(pid, which, [&] { return parentOf(pid) == seenParent; }) &&
          errno == ENOSYS)
        ::kill(pid, which);
    };
    send(signal);
    if (signal == SIGTERM)
      send(SIGCONT); // a stopped process acts on TERM only once it runs again
  }
}

// Reaps what has ended; the tool's status goes to the application.
void reap(pid_t tool, int report, bool &toolEnded) {
  int status = 0;
  for (pid_t pid; (pid = ::waitpid(-1, &status, WNOHANG)) > 0;) {
    if (pid != tool || toolEnded)
      continue;
    toolEnded = true;
    sendReport(report, reportExited,
               WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  }
}

bool hasChildren() {
  siginfo_t info{};
  return ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

void sleepBriefly() {
  const timespec pause{0, 20'000'000};
  ::nanosleep(&pause, nullptr);
}

[[noreturn]] void runKeeper(const KeeperPlan &plan) {
  // A session of its own: the terminal's signals (Ctrl+C in the shell that started the
  // application) never reach it before it has ended the run.
  ::setsid();
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, nullptr);
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  ::sigaction(SIGCHLD, &standard, nullptr); // an ignored SIGCHLD would reap the tool unseen
  closeAllBut({plan.output, plan.control, plan.report, plan.workingFolder}, false);

  // The tool is started only once the application, having looked at its stop again, says so.
  for (;;) {
    char told = tellEnd;
    const ssize_t n = ::read(plan.control, &told, 1);
    if (n < 0 && errno == EINTR)
      continue;
    if (n == 1 && told == tellGo)
      break;
    ::_exit(0); // told to end, or the application is gone
  }

  int failure[2];
  if (::pipe2(failure, O_CLOEXEC) != 0) {
    sendReport(plan.report, reportFailed, errno);
    ::_exit(0);
  }
  const pid_t tool = ::fork();
  if (tool == 0)
    execTool(plan, failure[1]);
  const int forkError = errno;
  ::close(failure[1]);
  ::close(plan.output);
  int execError = 0;
  ssize_t got;
  while ((got = ::read(failure[0], &execError, sizeof execError)) < 0 && errno == EINTR) {
  }
  ::close(failure[0]);
  if (tool < 0 || got == sizeof execError) {
    if (tool > 0)
      while (::waitpid(tool, nullptr, 0) < 0 && errno == EINTR) {
      }
    sendReport(plan.report, reportFailed, tool < 0 ? forkError : execError);
    ::_exit(0);
  }
  sendReport(plan.report, reportStarted, 0);

  const size_t capacity = 32768;
  void *memory = ::mmap(nullptr, capacity * sizeof(Family), PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  auto *scratch = memory == MAP_FAILED ? nullptr : static_cast<Family *>(memory);
  bool toolEnded = false;
  const auto signalAll = [&](int signal) {
    if (scratch)
      signalDescendants(signal, scratch, capacity);
    // The tool's own group too, while its unreaped pid keeps the group's id from being reused.
    if (!toolEnded)
      ::kill(-tool, signal);
  };

  for (;;) {
    reap(tool, plan.report, toolEnded);
    pollfd watch{plan.control, POLLIN, 0};
    if (::poll(&watch, 1, 20) <= 0)
      continue;
    char told = tellEnd;
    const ssize_t n = ::read(plan.control, &told, 1);
    if (n < 0 && errno == EINTR)
      continue;
    if (n == 1 && told == tellTerm)
      signalAll(SIGTERM);
    else if (n == 1 && told == tellKill)
      signalAll(SIGKILL);
    else
      break; // told to end, or the application is gone
  }

  // The end of the run: TERM, KILL after the grace, until nothing the tool started is left.
  const auto graceEnd = Clock::now() + killGrace;
  const auto giveUp = graceEnd + drainAfterExit;
  reap(tool, plan.report, toolEnded);
  if (hasChildren())
    signalAll(SIGTERM);
  for (;;) {
    reap(tool, plan.report, toolEnded);
    if (!hasChildren() || Clock::now() >= giveUp)
      break;
    if (Clock::now() >= graceEnd)
      signalAll(SIGKILL); // again while more orphans come to the keeper
    sleepBriefly();
  }
  ::_exit(0);
}

// ---------------------------------------------------------------------------------------------

// A pipe, or a socket pair where the writer must not die of SIGPIPE once the reader is gone.
struct Pipe {
  UniqueFd read, write;
  int open(bool socket) {
    int ends[2];
    if (socket ? ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0
               : ::pipe2(ends, O_CLOEXEC) != 0)
      return errno;
    *read.slot() = ends[0];
    *write.slot() = ends[1];
    return 0;
  }
};

// The keeper's side of a run, as the application holds it.
class Keeper {
public:
  Keeper(pid_t pid, UniqueFd &&control, UniqueFd &&report) : pid_(pid) {
    std::swap(control_.fd, control.fd);
    std::swap(report_.fd, report.fd);
  }
  ~Keeper() {
    tell(tellEnd);
    control_.reset();
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  Keeper(const Keeper &) = delete;
  Keeper &operator=(const Keeper &) = delete;

  void tell(char what) {
    if (control_.get() >= 0)
      while (::send(control_.get(), &what, 1, MSG_NOSIGNAL) < 0 && errno == EINTR) {
      }
  }
  // The next report, waiting for it; nothing when the keeper is gone.
  std::optional<Report> next() {
    Report report{};
    size_t got = 0;
    while (got < sizeof report) {
      const ssize_t n =
          ::read(report_.get(), reinterpret_cast<char *>(&report) + got, sizeof report - got);
      if (n > 0)
        got += static_cast<size_t>(n);
      else if (n == 0 || errno != EINTR)
        return std::nullopt;
    }
    return report;
  }
  int reportFd() const { return report_.get(); }

private:
  pid_t pid_;
  UniqueFd control_, report_;
};

} // namespace

std::optional<ProcessRun> runProcess(const ProcessRequest &request, int *launchError) {
  auto fail = [&](int code) -> std::optional<ProcessRun> {
    if (launchError)
      *launchError = code;
    return std::nullopt;
  };

  Pipe output, control, reports;
  for (Pipe *pipe : {&output, &control, &reports})
    if (const int error = pipe->open(pipe == &control))
      return fail(error);
  UniqueFd opened;
  int workingFolder = request.workingFolder;
  if (workingFolder < 0 && request.workingDirectory) {
    opened = UniqueFd(::open(request.workingDirectory->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (opened.fd < 0)
      return fail(errno);
    workingFolder = opened.fd;
  }

  std::vector<std::string> argumentStrings;
  argumentStrings.reserve(request.arguments.size() + 1);
  argumentStrings.push_back(request.executable);
  argumentStrings.insert(argumentStrings.end(), request.arguments.begin(), request.arguments.end());
  const std::vector<char *> argv = pointerList(argumentStrings);
  const std::vector<char *> envp = pointerList(request.environment);
  const KeeperPlan plan{
      request.executable.c_str(),   argv.data(),        envp.data(),        workingFolder,
      request.discardStandardError, output.write.get(), control.read.get(), reports.write.get()};

  // A stop that says yes starts nothing: no keeper, and no tool once the keeper is there.
  ProcessRun notStarted;
  notStarted.status = -1;
  notStarted.stopped = true;
  notStarted.started = false;
  if (cancelRequested(request.stop))
    return notStarted;
  const pid_t pid = ::fork();
  if (pid < 0)
    return fail(errno);
  if (pid == 0)
    runKeeper(plan);
  output.write.reset();
  control.read.reset();
  reports.write.reset();
  Keeper keeper(pid, std::move(control.write), std::move(reports.read));
  if (cancelRequested(request.stop))
    return notStarted; // the keeper is told to end as it goes, and leaves without a tool
  keeper.tell(tellGo);
  const std::optional<Report> started = keeper.next();
  if (!started || started->kind != reportStarted)
    return fail(started ? started->value : ECHILD);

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
    // A tool that ended by itself is never timed out, even while a grandchild keeps the
    // pipe open: the drain window after its exit bounds the wait instead.
    const bool stopAsked = cancelRequested(request.stop);
    if (!run.timedOut && !run.stopped && !exited && (stopAsked || Clock::now() >= deadline)) {
      keeper.tell(tellTerm);
      killTime = Clock::now() + killGrace;
      giveUpTime = Clock::now() + drainAfterTerm;
      (stopAsked ? run.stopped : run.timedOut) = true;
    }
    // Also after the tool itself went on TERM: its helpers that ignore TERM go now.
    if (killTime != never && Clock::now() >= killTime) {
      keeper.tell(tellKill);
      killTime = never;
    }
    if (giveUpTime != never && exited && Clock::now() >= giveUpTime)
      break;
    pollfd watch[2] = {{exited ? -1 : keeper.reportFd(), POLLIN, 0},
                       {pipeDone ? -1 : output.read.get(), POLLIN, 0}};
    if (::poll(watch, 2, 100) <= 0)
      continue;
    if (watch[0].revents) {
      const std::optional<Report> report = keeper.next();
      // A keeper that is gone took the tool's status with it: unknown, not success.
      run.status = report && report->kind == reportExited ? report->value : -1;
      exited = true;
      giveUpTime = Clock::now() + drainAfterExit;
    }
    if (!watch[1].revents)
      continue;
    const ssize_t n = ::read(output.read.get(), buffer.data(), buffer.size());
    if (n > 0) {
      run.output.append(buffer.data(), static_cast<size_t>(n));
      if (run.output.size() > 2 * request.byteCap)
        keepTail(run.output, request.byteCap);
    } else if (n == 0 || errno != EINTR) {
      pipeDone = true;
    }
  }
  keepTail(run.output, request.byteCap);
  return run; // the keeper ends whatever the tool left as it goes
}

} // namespace baylark
