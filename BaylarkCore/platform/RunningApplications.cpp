#include "platform/RunningApplications.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <map>
#include <poll.h>
#include <unistd.h>

#include "Text.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/Pidfd.h"

namespace baylark {

namespace {

// A process held through its pidfd. Without one (a kernel that cannot give it) the process is
// still reported, so that nothing is moved from under it, but it can neither be asked to quit
// nor seen to end.
class PidfdInstance final : public AppInstance {
public:
  // Takes over `pidfd` (-1 for none).
  PidfdInstance(int32_t pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}
  int32_t pid() const override { return pid_; }
  bool terminate() override {
    return pidfd_.get() >= 0 && pidfd::sendSignal(pidfd_.get(), SIGTERM) == 0;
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

// The variables by which a launcher ties a process to an application.
const std::vector<std::string> &launchVariables() {
  static const std::vector<std::string> names{"APPIMAGE", "GIO_LAUNCHED_DESKTOP_FILE",
                                              "GIO_LAUNCHED_DESKTOP_FILE_PID"};
  return names;
}

// What ties one process to applications, read once per process.
struct ProcessMarks {
  std::string program;  // real path of the running program; empty when unreadable
  std::string image;    // the AppImage it runs from ("APPIMAGE"), resolved; empty for none
  std::string launched; // the desktop entry it was launched from; empty unless launched itself
  std::string flatpak;  // the sandbox's app id, lower-cased; empty outside one
};

// The launch variables count only for the process that was launched
// ("GIO_LAUNCHED_DESKTOP_FILE_PID" names it): a program started from inside an application
// inherits them.
ProcessMarks marksOf(int32_t pid, const ProcessFacts &facts, const ProcessSource &processes,
                     bool readFlatpak) {
  ProcessMarks marks;
  marks.program = facts.executablePath;
  const auto variables = processes.environmentValues(pid, launchVariables());
  if (const auto image = variables.find("APPIMAGE");
      image != variables.end() && !image->second.empty())
    marks.image = realPath(image->second).value_or(image->second);
  const auto launched = variables.find("GIO_LAUNCHED_DESKTOP_FILE");
  const auto launchedPid = variables.find("GIO_LAUNCHED_DESKTOP_FILE_PID");
  if (launched != variables.end() &&
      (launchedPid == variables.end() || launchedPid->second == std::to_string(pid)))
    marks.launched = launched->second;
  if (readFlatpak)
    marks.flatpak = text::lowercased(text::trimmed(processes.flatpakAppID(pid)));
  return marks;
}

std::string resolvedOrAsWritten(const std::string &path) { return realPath(path).value_or(path); }

// An application's own place as processes are compared with it.
std::string placeOf(const AppProcessMatch &match) {
  return std::string(paths::withoutTrailingSlashes(resolvedOrAsWritten(match.location)));
}

bool belongsByMarks(const AppProcessMatch &match, const ProcessMarks &marks) {
  if (!match.location.empty()) {
    const std::string location = placeOf(match);
    if (!marks.program.empty() && paths::isSameOrInside(marks.program, location))
      return true;
    // An AppImage runs its program from a mount of its own, which names the image here.
    if (!marks.image.empty() && marks.image == location)
      return true;
  }
  if (!marks.launched.empty()) {
    if (!match.desktopEntry.empty() &&
        (marks.launched == match.desktopEntry ||
         resolvedOrAsWritten(marks.launched) == resolvedOrAsWritten(match.desktopEntry)))
      return true;
    if (sameIgnoringCase(match.desktopFileId, entryFileId(marks.launched)))
      return true;
  }
  return !marks.flatpak.empty() && sameIgnoringCase(match.flatpakAppId, marks.flatpak);
}

// The applications that name one key, by their index in the caller's list.
using MatchIndex = std::map<std::string, std::vector<size_t>>;

void markAll(const MatchIndex &index, const std::string &key, std::vector<bool> &running) {
  if (const auto found = index.find(key); found != index.end())
    for (const size_t i : found->second)
      running[i] = true;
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
  const bool readFlatpak = match.flatpakAppId && !match.flatpakAppId->empty();
  return belongsByMarks(match, marksOf(pid, facts, processes, readFlatpak));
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
    UniqueFd pidfd(pidfd::open(pid));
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
  UniqueFd pidfd(pidfd::open(pid));
  if (pidfd.get() < 0 && errno == ESRCH)
    return nullptr;
  if (!isOwnUsers(processes_->facts(pid)))
    return nullptr;
  if (pidfd.get() >= 0 && PidfdInstance::hasEnded(pidfd.get()))
    return nullptr;
  return std::make_shared<PidfdInstance>(pid, release(pidfd));
}

std::vector<bool> RunningApplications::running(const std::vector<AppProcessMatch> &matches) const {
  std::vector<bool> result;
  result.reserve(matches.size());
  for (const AppProcessMatch &match : matches)
    result.push_back(!instances(match).empty());
  return result;
}

std::vector<bool>
LinuxRunningApplications::running(const std::vector<AppProcessMatch> &matches) const {
  std::vector<bool> result(matches.size(), false);
  // The same rules as belongs(), turned into look-ups: a process names its program's folders,
  // its image, its entry and its ids, and each names the applications that hold it.
  MatchIndex byPlace, byEntry, byResolvedEntry, byEntryId, byFlatpak;
  for (size_t i = 0; i < matches.size(); ++i) {
    const AppProcessMatch &match = matches[i];
    if (!match.location.empty())
      byPlace[placeOf(match)].push_back(i);
    if (!match.desktopEntry.empty()) {
      byEntry[match.desktopEntry].push_back(i);
      byResolvedEntry[resolvedOrAsWritten(match.desktopEntry)].push_back(i);
    }
    if (match.desktopFileId && !match.desktopFileId->empty())
      byEntryId[text::lowercased(*match.desktopFileId)].push_back(i);
    if (match.flatpakAppId && !match.flatpakAppId->empty())
      byFlatpak[text::lowercased(*match.flatpakAppId)].push_back(i);
  }
  if (matches.empty())
    return result;
  const int32_t self = ::getpid();
  for (const int32_t pid : processes_->allProcessIDs()) {
    if (pid == self)
      continue;
    const ProcessFacts facts = processes_->facts(pid);
    if (!isOwnUsers(facts))
      continue;
    const ProcessMarks marks = marksOf(pid, facts, *processes_, !byFlatpak.empty());
    const std::string &program = marks.program;
    if (!program.empty()) {
      // The program itself and every folder above it (isSameOrInside's boundaries).
      markAll(byPlace, program, result);
      for (size_t slash = program.size(); slash-- > 1;)
        if (program[slash] == '/' && slash + 1 < program.size())
          markAll(byPlace, program.substr(0, slash), result);
      if (program.size() > 1 && program.front() == '/')
        markAll(byPlace, "/", result);
    }
    if (!marks.image.empty())
      markAll(byPlace, marks.image, result);
    if (!marks.launched.empty()) {
      markAll(byEntry, marks.launched, result);
      markAll(byResolvedEntry, resolvedOrAsWritten(marks.launched), result);
      markAll(byEntryId, text::lowercased(entryFileId(marks.launched)), result);
    }
    if (!marks.flatpak.empty())
      markAll(byFlatpak, marks.flatpak, result);
  }
  return result;
}

} // namespace baylark
