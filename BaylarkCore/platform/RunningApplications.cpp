#include "platform/RunningApplications.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "Text.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

namespace baylark {

namespace {

// The system calls themselves: the C library's own pidfd header is not usable from C++ on
// every release (it lacks C linkage), so a build would not link.
int pidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
int pidfdSendSignal(int pidfd, int signal) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

// A process held through its pidfd. Without one (a kernel that cannot give it) the process is
// still reported, so that nothing is moved from under it, but it can neither be asked to quit
// nor seen to end.
class PidfdInstance final : public AppInstance {
public:
  // Takes over `pidfd` (-1 for none).
  PidfdInstance(int32_t pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}
  int32_t pid() const override { return pid_; }
  bool terminate() override {
    return pidfd_.get() >= 0 && pidfdSendSignal(pidfd_.get(), SIGTERM) == 0;
  }
  bool isTerminated() const override { return pidfd_.get() >= 0 && hasEnded(pidfd_.get()); }

  // A pidfd turns readable once its process has ended (also while it waits to be reaped).
  static bool hasEnded(int pidfd) {
    pollfd entry{pidfd, POLLIN, 0};
    int ready;
    do
      ready = ::poll(&entry, 1, 0);
    while (ready < 0 && errno == EINTR);
    return ready > 0;
  }

private:
  int32_t pid_;
  UniqueFd pidfd_;
};

int release(UniqueFd &holder) {
  const int fd = holder.get();
  *holder.slot() = -1;
  return fd;
}

bool sameIgnoringCase(const std::optional<std::string> &a, const std::string &b) {
  return a && !a->empty() && text::lowercased(*a) == text::lowercased(b);
}

// The id of a desktop entry named by its path: its file name without ".desktop".
std::string entryFileId(const std::string &path) {
  std::string name = lastPathComponent(path);
  if (name.size() > 8 && text::lowercased(name.substr(name.size() - 8)) == ".desktop")
    name.resize(name.size() - 8);
  return name;
}

bool isLaunchedFrom(const AppProcessMatch &match, int32_t pid, const ProcessSource &processes) {
  if (match.desktopEntry.empty() && !match.desktopFileId)
    return false;
  const auto launched = processes.environmentValue(pid, "GIO_LAUNCHED_DESKTOP_FILE");
  if (!launched || launched->empty())
    return false;
  if (const auto launchedPid = processes.environmentValue(pid, "GIO_LAUNCHED_DESKTOP_FILE_PID");
      launchedPid && *launchedPid != std::to_string(pid))
    return false;
  if (!match.desktopEntry.empty() &&
      (*launched == match.desktopEntry ||
       realPath(*launched).value_or(*launched) ==
           realPath(match.desktopEntry).value_or(match.desktopEntry)))
    return true;
  return sameIgnoringCase(match.desktopFileId, entryFileId(*launched));
}

} // namespace

LinuxRunningApplications::LinuxRunningApplications()
    : LinuxRunningApplications(std::make_shared<LinuxProcessSource>(), ::getuid()) {}

LinuxRunningApplications::LinuxRunningApplications(std::shared_ptr<const ProcessSource> processes,
                                                   uid_t user)
    : processes_(std::move(processes)), user_(user) {}

bool LinuxRunningApplications::isOwnUsers(const ProcessFacts &facts) const {
  return facts.uid && facts.realUid && *facts.uid == user_ && *facts.realUid == user_;
}

bool LinuxRunningApplications::belongs(const AppProcessMatch &match, int32_t pid,
                                       const ProcessFacts &facts, const ProcessSource &processes) {
  if (!match.location.empty()) {
    const std::string location = realPath(match.location).value_or(match.location);
    if (!facts.executablePath.empty() && paths::isSameOrInside(facts.executablePath, location))
      return true;
    // An AppImage runs its program from a mount of its own, which names the image here.
    if (const auto image = processes.environmentValue(pid, "APPIMAGE");
        image && !image->empty() && realPath(*image).value_or(*image) == location)
      return true;
  }
  if (isLaunchedFrom(match, pid, processes))
    return true;
  return match.flatpakAppId && !match.flatpakAppId->empty() &&
         sameIgnoringCase(match.flatpakAppId, text::trimmed(processes.flatpakAppID(pid)));
}

std::vector<std::shared_ptr<AppInstance>>
LinuxRunningApplications::instances(const AppProcessMatch &match) const {
  std::vector<int32_t> pids = processes_->allProcessIDs();
  std::sort(pids.begin(), pids.end());
  std::vector<std::shared_ptr<AppInstance>> found;
  for (const int32_t pid : pids) {
    if (pid == ::getpid())
      continue;
    // The handle comes first: facts read afterwards, while the process is seen to live on, are
    // the facts of the process the handle holds, never of a later one with the same id.
    UniqueFd pidfd(pidfdOpen(pid));
    if (pidfd.get() < 0 && errno == ESRCH)
      continue;
    const ProcessFacts facts = processes_->facts(pid);
    if (!isOwnUsers(facts) || !belongs(match, pid, facts, *processes_))
      continue;
    if (pidfd.get() >= 0 && PidfdInstance::hasEnded(pidfd.get()))
      continue;
    found.push_back(std::make_shared<PidfdInstance>(pid, release(pidfd)));
  }
  return found;
}

std::shared_ptr<AppInstance> LinuxRunningApplications::instance(int32_t pid) const {
  if (pid <= 0 || pid == ::getpid())
    return nullptr;
  UniqueFd pidfd(pidfdOpen(pid));
  if (pidfd.get() < 0 && errno == ESRCH)
    return nullptr;
  if (!isOwnUsers(processes_->facts(pid)))
    return nullptr;
  if (pidfd.get() >= 0 && PidfdInstance::hasEnded(pidfd.get()))
    return nullptr;
  return std::make_shared<PidfdInstance>(pid, release(pidfd));
}

} // namespace baylark
