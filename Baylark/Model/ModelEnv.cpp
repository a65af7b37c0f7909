/*
 * Gives the model its live services: small adapters over Qt, the C library and the core, and the
 * system functions that put them into one ModelEnv. The short form of system makes an executor,
 * preferences and windowless desktop services, then hands them to the long form, which fills the
 * rest. Most services are stored as callables or shared pointers, so the result can be copied or
 * have single parts replaced. The two target functions read back through those services, so they
 * follow such a replacement.
 */
#include "ModelEnv.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <climits>
#include <pwd.h>
#include <unistd.h>

#include "AppScanner.h"
#include "DownloadsHygiene.h"
#include "Kit/Feedback.h"
#include "OperationJournal.h"
#include "Prefs.h"
#include "QtExecutor.h"
#include "ToolPin.h"
#include "TrashMover.h"
#include "platform/ApplicationIndex.h"
#include "platform/Paths.h"
#include "platform/ProcessSource.h"
#include "platform/VolumeSystem.h"

#ifndef BL_APP_VERSION
// Lets a build without a version compile; appVersion turns the empty text into "0".
#define BL_APP_VERSION ""
#endif

namespace baylark {

namespace {

// The kit's preferences as the model keeps them.
class PrefsForKit final : public KitPreferences {
public:
  explicit PrefsForKit(std::shared_ptr<Prefs> prefs) : prefs_(std::move(prefs)) {}
  std::string appearance() const override { return "system"; }
  // Asks the preferences on each call, so a changed setting counts from the next sound on.
  bool playSounds() const override { return prefs_->playSounds(); }

private:
  std::shared_ptr<Prefs> prefs_;
};

} // namespace

std::string fileURI(const std::string &path) {
  return "file://" + FreedesktopTrash::encodeInfoPath(path);
}

void openContainingFolder(const std::string &path) {
  const auto slash = path.find_last_of('/');
  if (path.empty() || path.front() != '/' || slash == std::string::npos)
    return;
  // Cuts at the last slash: "/home/x/f" gives "/home/x", and "/f" gives "/" where a plain cut
  // would leave nothing. A trailing slash counts too, so "/home/x/" opens "/home/x" itself.
  const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
  // A fixed search path, and the folder as a URI: no option, no shell, no lost bytes.
  const QString opener = QStandardPaths::findExecutable(
      QStringLiteral("xdg-open"),
      {QStringLiteral("/usr/local/bin"), QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
  if (opener.isEmpty())
    return;
  QProcess::startDetached(opener, {QString::fromStdString(fileURI(folder))});
}

std::optional<std::string> desktopRecycle(const std::string &path) {
  const QByteArray bytes = QByteArray::fromStdString(path);
  const QString name = QFile::decodeName(bytes);
  // Decoding can replace bytes that are not valid text, and the changed name could then belong to
  // another file. Encoding it back and comparing catches that before anything moves.
  if (QFile::encodeName(name) != bytes)
    return std::nullopt;
  QString trashed;
  // A move that succeeds without telling the new place also gives nothing, as the caller needs
  // that path.
  if (!QFile::moveToTrash(name, &trashed) || trashed.isEmpty())
    return std::nullopt;
  return QFile::encodeName(trashed).toStdString();
}

std::string LinuxUserSession::homeFolder() const { return paths::homeFolder(); }

std::string LinuxUserSession::loginName() const {
  // The account database comes first, then the environment, then the number of the user, so the
  // name is never empty. The returned string is a copy, as the record lies in storage that later
  // lookups may overwrite.
  if (const passwd *pw = getpwuid(getuid()); pw && pw->pw_name && *pw->pw_name)
    return pw->pw_name;
  for (const char *variable : {"LOGNAME", "USER"})
    if (const char *value = std::getenv(variable); value && *value)
      return value;
  return std::to_string(getuid());
}

std::vector<std::string> LinuxUserSession::preferredLanguages() const {
  // The namespace is needed: the bare name would find this method first and call itself without
  // end.
  return baylark::preferredLanguages();
}

std::string LinuxUserSession::currentFolder() const {
  char buffer[PATH_MAX];
  // Fails when the folder has been deleted or its path does not fit the buffer; relative paths
  // then start at the home folder.
  if (getcwd(buffer, sizeof buffer))
    return buffer;
  return homeFolder();
}

std::vector<VolumeInfo> LinuxVolumeSource::mountedVolumes() const {
  return VolumeInfo::mountedVolumes();
}

std::optional<VolumeInfo> LinuxVolumeSource::volumeAt(const std::string &path) const {
  return VolumeInfo::read(path);
}

std::string LinuxVolumeSource::startupVolumePath() const {
  return VolumeInfo::startupVolumePath(LinuxVolumeSystem());
}

FeedRuleSource::FeedRuleSource(std::shared_ptr<const RuleFeedStore> store)
    : store_(std::move(store)) {}

RuleFeedStore::UpdateResult FeedRuleSource::update() { return store_->update(); }

std::optional<RuleCatalog>
FeedRuleSource::currentCatalog(const std::vector<std::string> &languages) {
  // The reason of a failure is dropped here; callers learn only that there is no catalog.
  auto catalog = currentRuleCatalog(languages, store_.get());
  if (!catalog)
    return std::nullopt;
  return std::move(catalog).value();
}

std::optional<RuleCatalog>
FeedRuleSource::bundledCatalog(const std::vector<std::string> &languages) {
  // Leaves the store alone, so the answer does not depend on any downloaded feed.
  return RuleCatalog::loadBundled(languages);
}

std::string ModelEnv::appVersion() {
  const std::string version = BL_APP_VERSION;
  return version.empty() ? "0" : version;
}

std::shared_ptr<const RuleFeedStore> ModelEnv::feedStore() {
  // The language runs this initialiser once even when threads race here, so all callers share one
  // store.
  static const std::shared_ptr<const RuleFeedStore> store =
      std::make_shared<const RuleFeedStore>(appVersion());
  return store;
}

DesktopServices DesktopServices::linuxOnly(std::shared_ptr<Prefs> prefs) {
  DesktopServices desktop;
  desktop.reducesMotion = [] { return false; };
  // The player is made once and shared by all copies of this callable, while the TrashSound is
  // built anew for each play.
  desktop.playTrashSound = [player = std::make_shared<CanberraPlayer>(),
                            preferences = std::make_shared<PrefsForKit>(std::move(prefs))] {
    TrashSound(*preferences, {}, *player).play();
  };
  desktop.revealInFileViewer = openContainingFolder;
  desktop.prettyHostName = [] { return std::optional<std::string>(); };
  return desktop;
}

std::optional<std::string> kernelHostName() {
  // One byte is held back from the call and stays zero, so a name cut off at 255 bytes still ends
  // properly.
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0)
    return std::nullopt;
  return std::string(name);
}

ModelEnv ModelEnv::system(std::vector<std::string> arguments) {
  auto prefs = std::make_shared<Prefs>();
  prefs->handFileToSettingsThread();
  // The same preferences go to the environment and to the sound, so both follow one setting.
  return ModelEnv::system(std::move(arguments), std::make_shared<QtExecutor>(), prefs,
                          DesktopServices::linuxOnly(prefs));
}

ModelEnv ModelEnv::system(std::vector<std::string> arguments, std::shared_ptr<Executor> executor,
                          std::shared_ptr<Prefs> prefs, DesktopServices desktop) {
  ModelEnv env;
  env.executor = std::move(executor);
  env.prefs = std::move(prefs);
  env.user = std::make_shared<LinuxUserSession>();
  env.access = std::make_shared<LinuxAccessProbe>();
  env.volumes = std::make_shared<LinuxVolumeSource>();
  env.rules = std::make_shared<FeedRuleSource>(feedStore());
  // Used for the mover and for the guard below; the two must mean the same folder, or the guard
  // would judge by a Trash that the mover does not use.
  const std::string trash = paths::xdgDataHome() + "/Trash";
  env.trash = std::make_shared<FreedesktopTrash>(trash, ::getuid());
  auto guard =
      RemovalGuard(env.user->homeFolder(),
                   std::make_shared<const DpkgPackageFiles>(DpkgPackageFiles::dpkgInfoFolder));
  // Has to happen before the next line, after which the guard is shared as const.
  guard.knowTrash(trash, ::getuid());
  env.guard = std::make_shared<const RemovalGuard>(std::move(guard));
  env.journalFile = OperationJournal::defaultFilePath();
  env.arguments = std::move(arguments);
  env.scanners = [](const std::string &path, int threads,
                    ExclusionReader exclusions) -> std::shared_ptr<ScanJob> {
    return std::make_shared<DiskScanJob>(path, threads, std::move(exclusions));
  };
  env.installedAppNames = [](const std::string &home) {
    std::vector<std::string> names;
    for (const InstalledApp &app :
         AppScanner::installedApps(AppScanner::defaultLocations(home), std::nullopt, false))
      names.push_back(app.name);
    return names;
  };
  env.installedPrograms = [](const std::string &home) {
    return AppScanner::installedPrograms(AppScanner::defaultLocations(home));
  };
  env.sameDownloads = DownloadsHygiene::sameContentsUnless;
  env.locateTool = ActionRunner::locateTool;
  env.runAction = [](const ActionPlan &plan, double timeoutSeconds, const HeldFolder *folder,
                     const CancelTest &stop) {
    return ActionRunner::run(plan, timeoutSeconds, folder, stop);
  };
  env.askTool = ToolPin::askTool;
  env.toolEnvironment = ActionRunner::processEnvironment;
  env.performHaptic = [] {};
  // Holds the two services themselves, not `env`, which is a local that ends with this function.
  // Replacing env.user or env.volumes later therefore does not reach this report. Processes and
  // desktop entries are read anew on each call.
  env.collectGhostReport = [user = env.user, volumes = env.volumes] {
    const LinuxProcessSource processes;
    const DesktopEntryIndex applications(DesktopEntryIndex::defaultFolders(), user->homeFolder());
    return GhostSpace(processes, applications)
        .collect(GhostSpace::defaultMinimumBytes, volumes->startupVolumePath());
  };
  env.appFolder = [user = env.user](const std::string &desktopEntry) {
    const DesktopEntryIndex applications(DesktopEntryIndex::defaultFolders(), user->homeFolder());
    const DesktopEntryIndex::Entry *entry = applications.entryAt(desktopEntry);
    // The entry points into the local index, so the folder is returned as a string of its own
    // before the index goes.
    return entry ? entry->appFolder : std::string();
  };
  env.hostName = kernelHostName;
  env.appLocations = AppScanner::defaultLocations;
  env.measureAppSizes = [](const std::vector<InstalledApp> &apps, int concurrency,
                           const AppScanner::SizeCallback &onSized) {
    AppScanner::measureSizes(apps, concurrency, onSized);
  };
  env.leftoverSearch = LeftoverSearch::live;
  env.runningApps = std::make_shared<LinuxRunningApplications>();
  env.recycle = desktopRecycle;
  env.reconcile = [](const std::string &volumePath, std::optional<uint64_t> scanned) {
    return Reconciliation::compute(volumePath, scanned);
  };
  env.desktop = std::move(desktop);
  return env;
}

ScanTarget ModelEnv::homeTarget() const {
  return ScanTarget::home(user->homeFolder(), user->loginName());
}

ScanTarget ModelEnv::startupTarget() const {
  const std::string path = volumes->startupVolumePath();
  // A volume that cannot be read is treated like one without a label: "/" becomes "Computer", and
  // "/mnt/data" becomes "data".
  if (const auto volume = volumes->volumeAt(path); volume && !volume->name.empty())
    return ScanTarget::startupDisk(path, volume->name);
  return ScanTarget::startupDisk(path, path == "/" ? "Computer" : ScanTarget::folder(path).name);
}

} // namespace baylark
