#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ActionRunner.h"
#include "AppScanner.h"
#include "CloudScan.h"
#include "Executor.h"
#include "GhostSpace.h"
#include "Leftovers.h"
#include "ModelTypes.h"
#include "Reconciliation.h"
#include "RemovalGuard.h"
#include "Rule.h"
#include "RuleFeedStore.h"
#include "ScanJob.h"
#include "TrashMover.h"
#include "VolumeInfo.h"
#include "platform/AccessProbe.h"
#include "platform/RunningApplications.h"

namespace baylark {

class Prefs;

// Who the user is and what they prefer, read afresh on every call. Safe from any thread.
class UserSession {
public:
  virtual ~UserSession() = default;
  virtual std::string homeFolder() const = 0;
  virtual std::string loginName() const = 0;
  // Most preferred first, in the order of the user's settings.
  virtual std::vector<std::string> preferredLanguages() const = 0;
  // The folder a relative path given at launch is taken from.
  virtual std::string currentFolder() const = 0;
};

// The mounted volumes. Blocking (statvfs); safe from any thread.
class VolumeSource {
public:
  virtual ~VolumeSource() = default;
  virtual std::vector<VolumeInfo> mountedVolumes() const = 0;
  // The facts of the volume holding the path; nothing when they cannot be read.
  virtual std::optional<VolumeInfo> volumeAt(const std::string &path) const = 0;
  // The mount point of the volume that holds the home folder.
  virtual std::string startupVolumePath() const = 0;
};

// The rule catalog and its signed feed. Blocking (network, files); safe from any thread and
// called off the main thread by the model.
class RuleSource {
public:
  virtual ~RuleSource() = default;
  // One conditional download of the feed; every failure is a result.
  virtual RuleFeedStore::UpdateResult update() = 0;
  // The catalog in use (the cached feed's when newer, else the shipped one); nothing when none
  // can be built.
  virtual std::optional<RuleCatalog> currentCatalog(const std::vector<std::string> &languages) = 0;
  // The shipped catalog alone; nothing when it cannot be read.
  virtual std::optional<RuleCatalog> bundledCatalog(const std::vector<std::string> &languages) = 0;
};

// The desktop's side of the model's services: the window's kit, the session bus and the storage
// monitor. The application makes them where it makes the window (Baylark/Shell/main.cpp);
// linuxOnly() is what a process without a window has (tests, benches).
struct DesktopServices {
  // Whether the desktop asks for less motion; read at every flight.
  std::function<bool()> reducesMotion;
  // The folder dialog; none: no folder can be chosen.
  std::shared_ptr<FolderChooser> folders;
  // The Trash sound after a removal, on the main thread: the application's follows the
  // preference and the desktop's event-sounds setting.
  std::function<void()> playTrashSound;
  // Shows a file selected in the desktop's file manager, without waiting: the application's
  // selects the file itself over the file manager's bus service; without a window the file's
  // folder opens. None: nothing happens.
  std::function<void(const std::string &path)> revealInFileViewer;
  // One storage sample of the monitor after an eviction or a ghost card's Quit, on the main
  // thread. None: nothing happens.
  std::function<void()> takeStorageSample;
  // The host's pretty name for the home screen (systemd-hostnamed over the system bus); nothing
  // when unset or unreachable. Blocking.
  std::function<std::optional<std::string>()> prettyHostName;

  // Motion on (as when the setting cannot be read), no folder dialog, the kit's TrashSound over
  // libcanberra after the "playSounds" preference of `prefs`, the file's folder opened
  // (openContainingFolder), no storage sample and no pretty host name.
  static DesktopServices linuxOnly(std::shared_ptr<Prefs> prefs);
};

// Every service the model calls, in one place: the Linux implementations from system(), fakes
// from tests/support/FakeModelEnv.h. A service a later part of the model needs is added here as
// a small interface with both forms, and system() fills it: the model calls each one as given.
// It never reaches the system except through these and the core's own functions.
struct ModelEnv {
  std::shared_ptr<Executor> executor;
  std::shared_ptr<const UserSession> user;
  std::shared_ptr<const AccessProbe> access;
  std::shared_ptr<const VolumeSource> volumes;
  std::shared_ptr<RuleSource> rules;
  std::shared_ptr<TrashMover> trash; // the journal's mover
  // The one answer to whether a user's file may go, made once here from the home, the package
  // lists and the Trash of `trash`: every removal takes a copy told the exclusions, the mover asks
  // it at the act, and a screen may ask it early only to show a verdict.
  std::shared_ptr<const RemovalGuard> guard;
  // The user's preferences: the application's one instance, which the monitor and the window
  // read too.
  std::shared_ptr<Prefs> prefs;
  std::string journalFile;
  ScanJobFactory scanners; // the core's DiskScanner unless replaced
  // The desktop's side, as the application or linuxOnly() made it: the folder dialog is none
  // until a window provides it.
  DesktopServices desktop;
  // Names of the installed applications for the Downloads findings; blocking, called off the
  // main thread. The desktop entries of this home unless replaced.
  std::function<std::vector<std::string>(const std::string &home)> installedAppNames;
  // Real paths of the programs those applications run (never an installer); the same way.
  std::function<std::set<std::string>(const std::string &home)> installedPrograms;
  // Whether two downloads hold the same bytes, unless stopped first: reads both whole, so the
  // model calls it off the main thread. DownloadsHygiene::sameContentsUnless in system().
  std::function<bool(const std::string &first, const std::string &second,
                     const CancelTest &stopped)>
      sameDownloads;
  // The process's arguments, the program's own path first.
  std::vector<std::string> arguments;
  // Finds an installed tool for the removal verdicts: ActionRunner::locateTool in system().
  std::function<std::optional<std::string>(const std::string &name, const std::string &home)>
      locateTool;
  // Runs one tool command and waits for its end: ActionRunner::run in system(). Blocking; the
  // model calls it off the main thread, one command at a time, and `stop` answers yes once it
  // quits. The working folder, when there is one, is held open: found again along its road just
  // before.
  std::function<Expected<ActionRunner::Output, ActionRunner::RunError>(
      const ActionPlan &plan, double timeoutSeconds, const HeldFolder *workingFolder,
      const CancelTest &stop)>
      runAction;
  // Asks a tool where it will act before it runs (ToolPin's question), in the folder held: what
  // it printed, or nothing. ActionRunner::ask with ToolPin's deadline and byte cap in system().
  // Blocking, called beside runAction; `stop` as there.
  std::function<std::optional<std::string>(const ActionPlan &question, const HeldFolder &folder,
                                           const CancelTest &stop)>
      askTool;
  // What a tool's environment is made from, read at each removal: ActionRunner::processEnvironment
  // in system().
  std::function<std::map<std::string, std::string>()> toolEnvironment;
  // The haptic tap after a removal: Linux desktops have none, so system()'s does nothing.
  std::function<void()> performHaptic;
  // The ghost-space report of the startup volume (deleted files of at least 10 MB still held
  // open): the core's GhostSpace over the live processes and desktop entries in system().
  // Blocking; called off the main thread by the model (refreshGhostReport).
  std::function<GhostReport()> collectGhostReport;
  // The program folder of the application with this desktop entry, empty when it has none of
  // its own: the ghost card's Quit looks its processes up by it. This home's desktop entries in
  // system(). Blocking, called off the main thread.
  std::function<std::string(const std::string &desktopEntry)> appFolder;
  // The kernel's host name for the home screen (gethostname in system()); nothing when unset
  // or unreadable. Blocking.
  std::function<std::optional<std::string>()> hostName;

  // The app uninstall's places and processes; each one the live machine's in system().
  // Where the installed applications are listed from (AppScanner::defaultLocations).
  std::function<AppLocations(const std::string &home)> appLocations;
  // Measures the apps' sizes, handing each to the callback as it is known, off the main thread
  // (AppScanner::measureSizes).
  std::function<void(const std::vector<InstalledApp> &apps, int concurrency,
                     const AppScanner::SizeCallback &onSized)>
      measureAppSizes;
  // Where the leftovers of an application are looked for (LeftoverSearch::live).
  std::function<LeftoverSearch(const std::string &home, std::set<std::string> identifiers)>
      leftoverSearch;
  // The running applications and their polite quit (LinuxRunningApplications).
  std::shared_ptr<const RunningApplications> runningApps;
  // The desktop's own move to the Trash, used when the journal's mover cannot move an app: the
  // item's path in the Trash, or nothing (desktopRecycle). Blocking, safe from any thread.
  std::function<std::optional<std::string>(const std::string &path)> recycle;
  // The explanation of the System Data figure for a volume (Reconciliation::compute); blocking,
  // called off the main thread.
  std::function<ReconciliationResult(const std::string &volumePath,
                                     std::optional<uint64_t> scanned)>
      reconcile;

  // The cloud copies' services, each read and called off the main thread (two evictions may
  // run at once). Live unless replaced: Linux has no sync service, so they find no roots and
  // evict nothing.
  std::shared_ptr<const UbiquitySource> ubiquity{&liveUbiquitySource(),
                                                 [](const UbiquitySource *) {}};
  std::shared_ptr<CloudItemInspecting> cloudInspector = std::make_shared<LiveCloudInspector>();
  std::shared_ptr<CloudEvicting> cloudEvictor = std::make_shared<LiveCloudEvictor>();
  std::shared_ptr<CloudClock> cloudClock{&liveCloudClock(), [](CloudClock *) {}};
  // One scan of a root over a source, never cancelled: CloudFiles::scan unless replaced.
  // Blocking, called off the main thread; nothing when it failed.
  using CloudScanner =
      std::function<std::optional<CloudScan>(const CloudRoot &root, const UbiquitySource &source)>;
  CloudScanner scanCloudRoot = [](const CloudRoot &root, const UbiquitySource &source) {
    return CloudFiles::scan(root, source, [] { return false; });
  };
  // Every service live, each made here once: `executor`, `prefs`, the user's session, the access
  // probe, the system's volumes, the process's one feed store, the freedesktop Trash of
  // $XDG_DATA_HOME/Trash, the removal guard of this home, dpkg's lists and that Trash, the
  // journal at $XDG_DATA_HOME/Baylark/journal.json, the disk scanner, the desktop entries, the tool
  // runner, the process table, the rest as each field says, and the desktop's from `desktop`.
  // Call on the main thread once the QCoreApplication exists.
  static ModelEnv system(std::vector<std::string> arguments, std::shared_ptr<Executor> executor,
                         std::shared_ptr<Prefs> prefs, DesktopServices desktop);
  // The same over Qt's event loop and a thread pool and preferences of its own, without a
  // window (linuxOnly).
  static ModelEnv system(std::vector<std::string> arguments);

  // The process's one rule-feed store, created on the first call (safe from any thread).
  static std::shared_ptr<const RuleFeedStore> feedStore();
  // The app version handed to the feed store; "0" when the build has none.
  static std::string appVersion();

  // The home folder target of this user.
  ScanTarget homeTarget() const;
  // The startup volume: its mount point and name (label, "Computer" for "/", else the mount
  // point's last component).
  ScanTarget startupTarget() const;
};

// The kernel's host name (gethostname); nothing when unreadable.
std::optional<std::string> kernelHostName();

// The file URI of an absolute path: every byte but unreserved ones and "/" percent-encoded, so
// odd bytes in names survive.
std::string fileURI(const std::string &path);
// Opens the folder holding `path` with the desktop's opener (xdg-open, never through a shell),
// detached. The file itself is never opened.
void openContainingFolder(const std::string &path);
// The desktop's own Trash (Qt's), which hands back where the item went; nothing when it could
// not move it. A path whose bytes do not survive Qt's file-name round trip is refused.
std::optional<std::string> desktopRecycle(const std::string &path);

class LinuxUserSession final : public UserSession {
public:
  std::string homeFolder() const override;
  std::string loginName() const override;
  std::vector<std::string> preferredLanguages() const override;
  std::string currentFolder() const override;
};

class LinuxVolumeSource final : public VolumeSource {
public:
  std::vector<VolumeInfo> mountedVolumes() const override;
  std::optional<VolumeInfo> volumeAt(const std::string &path) const override;
  std::string startupVolumePath() const override;
};

// Over one RuleFeedStore (the process's shared one unless another is given).
class FeedRuleSource final : public RuleSource {
public:
  explicit FeedRuleSource(std::shared_ptr<const RuleFeedStore> store);
  RuleFeedStore::UpdateResult update() override;
  std::optional<RuleCatalog> currentCatalog(const std::vector<std::string> &languages) override;
  std::optional<RuleCatalog> bundledCatalog(const std::vector<std::string> &languages) override;

private:
  std::shared_ptr<const RuleFeedStore> store_;
};

} // namespace baylark
