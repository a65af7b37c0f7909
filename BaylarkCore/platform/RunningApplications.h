#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "platform/ProcessSource.h"

namespace baylark {

// What tells the processes of one application from the others. Any one criterion that holds
// makes a process the application's; an empty field takes no part.
struct AppProcessMatch {
  // The application's own folder or AppImage: a process whose program lies there (or, for an
  // AppImage, whose "APPIMAGE" is it) belongs to the application.
  std::string location;
  // The desktop entry that launches the application and its desktop-file id: a process that
  // was launched from it ("GIO_LAUNCHED_DESKTOP_FILE") belongs to the application.
  std::string desktopEntry;
  std::optional<std::string> desktopFileId; // compared ignoring case
  std::optional<std::string> flatpakAppId;  // the sandbox's app id, compared ignoring case
};

// One running process of this user, held by a handle on the process itself (a pidfd), so that a
// process id that the system gives to another process later is never acted on.
class AppInstance {
public:
  virtual ~AppInstance() = default;
  virtual int32_t pid() const = 0;
  // Asks the process to quit (SIGTERM). There is no forced form. False when the request could
  // not be delivered, for example because the process has ended.
  virtual bool terminate() = 0;
  // Whether the process has ended; never blocks.
  virtual bool isTerminated() const = 0;
};

// The running processes of this user that applications consist of, and the polite way to end
// them. Nothing here ever touches a process of another user.
class RunningApplications {
public:
  virtual ~RunningApplications() = default;
  // The processes of this user that belong to the application, in ascending id order; this
  // process is never one of them. Blocking (reads every process's facts); safe from any thread.
  virtual std::vector<std::shared_ptr<AppInstance>>
  instances(const AppProcessMatch &match) const = 0;
  // The process of this user with this id; nothing when it has ended, belongs to another user
  // or is this process.
  virtual std::shared_ptr<AppInstance> instance(int32_t pid) const = 0;
  // For each application, in order, whether a process of this user belongs to it, as
  // instances() decides. Blocking; safe from any thread. This asks instances() once per
  // application; a live source answers them all from one look at the process list.
  virtual std::vector<bool> running(const std::vector<AppProcessMatch> &matches) const;
};

// Linux: identity from /proc (program, environment, Flatpak info, user), signals through
// pidfd_send_signal, the end through the pidfd becoming readable. A process counts as this
// user's only when its real and effective user ids are both `user`.
class LinuxRunningApplications final : public RunningApplications {
public:
  LinuxRunningApplications();
  LinuxRunningApplications(std::shared_ptr<const ProcessSource> processes, uid_t user);

  std::vector<std::shared_ptr<AppInstance>> instances(const AppProcessMatch &match) const override;
  std::shared_ptr<AppInstance> instance(int32_t pid) const override;
  // Each process's facts are read once, and its environment and Flatpak id only when it is
  // this user's; the applications are looked up by place, entry and id rather than tried one by
  // one, so hundreds of applications cost about as much as one.
  std::vector<bool> running(const std::vector<AppProcessMatch> &matches) const override;

  // Whether a process with these facts and launch variables belongs to the application. The
  // launch variables count only for the process that was launched ("GIO_LAUNCHED_DESKTOP_FILE_PID"
  // names it): a program started from inside an application inherits them.
  static bool belongs(const AppProcessMatch &match, int32_t pid, const ProcessFacts &facts,
                      const ProcessSource &processes);

private:
  bool isOwnUsers(const ProcessFacts &facts) const;

  std::shared_ptr<const ProcessSource> processes_;
  uid_t user_;
};

} // namespace baylark
