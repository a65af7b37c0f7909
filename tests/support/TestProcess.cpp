/*
 * Starts a real child process and follows it until it has been collected with waitpid. The
 * constructor forks and executes the program; the waiting methods then poll the child or block on
 * it. They share pid_, status_ and reaped_: once reaped_ is set, no more system calls are made on
 * the pid, which the kernel may give to another process. endSignal and exitStatus read the stored
 * status and do not wait themselves.
 */
#include "support/TestProcess.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <fstream>
#include <grp.h>
#include <pwd.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace bltest {

namespace {

// The pointers borrow the strings' storage, so the strings must outlive the list. The closing null
// is how execve finds the end.
std::vector<char *> pointers(const std::vector<std::string> &strings) {
  std::vector<char *> list;
  for (const std::string &s : strings)
    list.push_back(const_cast<char *>(s.c_str()));
  list.push_back(nullptr);
  return list;
}

} // namespace

TestProcess::TestProcess(const std::vector<std::string> &arguments,
                         const std::vector<std::string> &environment, std::optional<uid_t> user) {
  // Everything the child needs is ready before the fork: after it only exec-safe calls run.
  std::vector<char *> argv = pointers(arguments);
  std::vector<char *> envp = pointers(environment);
  gid_t group = 0;
  if (user) {
    const passwd *entry = ::getpwuid(*user);
    if (!entry)
      throw std::runtime_error("no such user");
    group = entry->pw_gid;
  }
  // Taken before the fork for the child to compare: if the parent dies before the death signal is
  // set, that signal never comes, but getppid no longer matches and the child exits.
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ < 0)
    throw std::runtime_error("fork failed");
  // The child leaves by _exit with a code that exitStatus can show: 126 when changing the user
  // failed, 125 when tying it to the parent failed, 127 when the program could not be executed.
  if (pid_ == 0) {
    // Groups are changed before the user, because after setuid to an ordinary user the process may
    // no longer change them.
    if (user && (::setgroups(0, nullptr) != 0 || ::setgid(group) != 0 || ::setuid(*user) != 0))
      ::_exit(126);
    // A test ended at once (a sanitizer's halt) leaves no child behind holding its output open,
    // which would keep the test runner waiting. Set after the user changes, which clears it.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)
      ::_exit(125);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
}

std::vector<std::string> environmentWith(const std::vector<std::string> &replaced) {
  // Compares names up to and including '=': "PATH=/x" has it at index 4, so five characters are
  // compared and PATHEXT=... is kept. Each replacement must contain '='.
  const auto isReplaced = [&](const std::string &entry) {
    for (const std::string &variable : replaced)
      if (entry.compare(0, variable.find('=') + 1, variable, 0, variable.find('=') + 1) == 0)
        return true;
    return false;
  };
  std::vector<std::string> environment;
  for (char **variable = environ; *variable; ++variable)
    if (!isReplaced(*variable))
      environment.emplace_back(*variable);
  environment.insert(environment.end(), replaced.begin(), replaced.end());
  return environment;
}

TestProcess::~TestProcess() { kill(); }

bool TestProcess::isAlive() {
  if (reaped_)
    return false;
  // WNOHANG gives 0 while the child runs. Once it has ended, this call collects it and fills
  // status_, which can happen only once.
  if (::waitpid(pid_, &status_, WNOHANG) == pid_)
    reaped_ = true;
  return !reaped_;
}

bool TestProcess::waitForEnd(double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (isAlive()) {
    if (std::chrono::steady_clock::now() > until)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void TestProcess::waitForEnd() {
  // A wait interrupted by a signal is tried again; ECHILD means there is no child left to wait
  // for, so the loop ends then too.
  while (!reaped_)
    if (::waitpid(pid_, &status_, 0) == pid_ || errno == ECHILD)
      reaped_ = true;
}

// Between fork and execve the link still names the test program, so a match shows that the new
// program has taken over. The kernel gives the resolved path, so `program` must be absolute and
// free of links.
bool TestProcess::waitForProgram(const std::string &program) {
  const std::string link = "/proc/" + std::to_string(pid_) + "/exe";
  while (isAlive()) {
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink(link.c_str(), buffer, sizeof buffer);
    if (length > 0 && std::string(buffer, static_cast<size_t>(length)) == program)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// SigIgn is a hexadecimal mask in which signal n has bit n - 1: SIGTERM, 15, is bit 14, so a mask
// of 4000 shifted right by 14 leaves 1. A signal sent before the child ignores it could end the
// child.
bool TestProcess::waitUntilIgnoring(int signal) {
  const std::string status = "/proc/" + std::to_string(pid_) + "/status";
  while (isAlive()) {
    std::ifstream in(status);
    for (std::string line; std::getline(in, line);)
      if (line.rfind("SigIgn:", 0) == 0 &&
          (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1)
        return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

void TestProcess::kill() {
  // A pid of 0 or below would address a process group or more, and a collected pid may belong to
  // another process.
  if (pid_ <= 0 || reaped_)
    return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, &status_, 0);
  reaped_ = true;
}

std::optional<int> TestProcess::endSignal() const {
  // A child that has ended but was not yet collected gives nothing here, so isAlive, waitForEnd or
  // kill must come first.
  if (!reaped_ || !WIFSIGNALED(status_))
    return std::nullopt;
  return WTERMSIG(status_);
}

std::optional<int> TestProcess::exitStatus() const {
  if (!reaped_ || !WIFEXITED(status_))
    return std::nullopt;
  return WEXITSTATUS(status_);
}

std::optional<uid_t> nobodyWhenRoot() {
  const passwd *nobody = ::getpwnam("nobody");
  // Only root can start a child as another user, so other users get nothing and the child keeps
  // the test's own user.
  if (::geteuid() != 0 || !nobody)
    return std::nullopt;
  return nobody->pw_uid;
}

} // namespace bltest
