/*
 * Assembles what the application model needs from a Linux system. ModelEnv::system fills one value
 * with shared services and callbacks, and the small session, volume and rule classes mostly
 * forward to platform code, adding fallbacks where the system may have no answer. The two target
 * methods at the end work only through the env's own user and volumes members, so these must be
 * set before either is called.
 */
#include "ModelEnv.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <climits>
#include <pwd.h>
#include <unistd.h>

#include "AppModel.h"
#include "AppScanner.h"
#include "OperationJournal.h"
#include "QtExecutor.h"
#include "platform/Paths.h"
#include "platform/TrashMover.h"
#include "platform/VolumeSystem.h"

namespace baylark {

std::string fileURI(const std::string &path) {
  return "file://" + FreedesktopTrash::encodeInfoPath(path);
}

void openContainingFolder(const std::string &path) {
  // The folder is everything before the last slash: "/home/a/b.txt" gives "/home/a". For "/b.txt"
  // that part would be empty, so the root is named outright. A relative or empty path opens
  // nothing.
  const auto slash = path.find_last_of('/');
  if (path.empty() || path.front() != '/' || slash == std::string::npos)
    return;
  const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
  // A fixed search path, and the folder as a URI: no option, no shell, no lost bytes.
  const QString opener = QStandardPaths::findExecutable(
      QStringLiteral("xdg-open"),
      {QStringLiteral("/usr/local/bin"), QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
  if (opener.isEmpty())
    return;
  // Started detached, so the caller does not wait for the file viewer, and a failed start goes
  // unreported.
  QProcess::startDetached(opener, {QString::fromStdString(fileURI(folder))});
}

std::string LinuxUserSession::homeFolder() const { return paths::homeFolder(); }

std::string LinuxUserSession::loginName() const {
  // The user database comes before the environment, which any parent process can set. The name is
  // copied into the result here because a later getpwuid call may overwrite the storage it points
  // to.
  if (const passwd *pw = getpwuid(getuid()); pw && pw->pw_name && *pw->pw_name)
    return pw->pw_name;
  for (const char *variable : {"LOGNAME", "USER"})
    if (const char *value = std::getenv(variable); value && *value)
      return value;
  // The numeric user id is the last resort, so the name is never empty.
  return std::to_string(getuid());
}

std::vector<std::string> LinuxUserSession::preferredLanguages() const {
  return baylark::preferredLanguages();
}

std::string LinuxUserSession::currentFolder() const {
  char buffer[PATH_MAX];
  // getcwd fails when the working folder has been removed or its path does not fit the buffer; the
  // home folder then stands in.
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
  auto catalog = currentRuleCatalog(languages, store_.get());
  // The reason for a failure is dropped here: the caller only learns that there is no catalog.
  if (!catalog)
    return std::nullopt;
  return std::move(catalog).value();
}

std::optional<RuleCatalog>
FeedRuleSource::bundledCatalog(const std::vector<std::string> &languages) {
  return RuleCatalog::loadBundled(languages);
}

ModelEnv ModelEnv::system(std::vector<std::string> arguments) {
  ModelEnv env;
  env.executor = std::make_shared<QtExecutor>();
  env.user = std::make_shared<LinuxUserSession>();
  env.access = std::make_shared<LinuxAccessProbe>();
  env.volumes = std::make_shared<LinuxVolumeSource>();
  env.rules = std::make_shared<FeedRuleSource>(AppModel::feedStore());
  env.trash = std::make_shared<FreedesktopTrash>();
  env.journalFile = OperationJournal::defaultFilePath();
  env.arguments = std::move(arguments);
  // Each call makes a new scan job, so scans share no job object.
  env.scanners = [](const std::string &path, int threads,
                    const std::vector<std::string> &exclusions) -> std::shared_ptr<ScanJob> {
    return std::make_shared<DiskScanJob>(path, threads, exclusions);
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
  env.revealInFileViewer = openContainingFolder;
  return env;
}

ScanTarget ModelEnv::homeTarget() const {
  return ScanTarget::home(user->homeFolder(), user->loginName());
}

ScanTarget ModelEnv::startupTarget() const {
  const std::string path = volumes->startupVolumePath();
  // A volume that cannot be read and one without a name are treated alike: "/" becomes "Computer",
  // and another path takes the name a folder target would give it.
  if (const auto volume = volumes->volumeAt(path); volume && !volume->name.empty())
    return ScanTarget::startupDisk(path, volume->name);
  return ScanTarget::startupDisk(path, path == "/" ? "Computer" : ScanTarget::folder(path).name);
}

} // namespace baylark
