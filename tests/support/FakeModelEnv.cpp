#include "support/FakeModelEnv.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

#include "DownloadsHygiene.h"
#include "ToolPin.h"
#include "platform/Paths.h"
#include "support/TestGuard.h"

namespace bltest {

// Listed volumes are searched first, so a test that lists one at the startup path replaces the
// plain answer built below, which carries a path and a name and leaves the other fields at their
// defaults.
std::optional<baylark::VolumeInfo> FakeVolumeSource::volumeAt(const std::string &path) const {
  for (const baylark::VolumeInfo &volume : volumes)
    if (volume.path == path)
      return volume;
  if (path != startup)
    return std::nullopt;
  baylark::VolumeInfo volume;
  volume.path = startup;
  volume.name = startupName;
  return volume;
}

void FakeRuleSource::script(std::vector<baylark::RuleFeedStore::UpdateResult> results) {
  std::lock_guard lock(lock_);
  // A new script replaces what was left of the last one; it does not queue behind it.
  results_.assign(results.begin(), results.end());
}

void FakeRuleSource::setCurrent(std::optional<baylark::RuleCatalog> catalog) {
  std::lock_guard lock(lock_);
  current_ = std::move(catalog);
}

void FakeRuleSource::setBundled(std::optional<baylark::RuleCatalog> catalog) {
  std::lock_guard lock(lock_);
  bundled_ = std::move(catalog);
}

int FakeRuleSource::updates() const {
  std::lock_guard lock(lock_);
  return updates_;
}

baylark::RuleFeedStore::UpdateResult FakeRuleSource::update() {
  std::lock_guard lock(lock_);
  // Counted before the script is looked at, so an update that finds it empty still shows in
  // updates(). With two scripted results, the third call counts as 3 and answers notModified.
  ++updates_;
  if (results_.empty())
    return baylark::RuleFeedStore::UpdateResult::notModified();
  auto result = results_.front();
  results_.pop_front();
  return result;
}

std::optional<baylark::RuleCatalog>
FakeRuleSource::currentCatalog(const std::vector<std::string> &) {
  std::lock_guard lock(lock_);
  return current_;
}

std::optional<baylark::RuleCatalog>
FakeRuleSource::bundledCatalog(const std::vector<std::string> &) {
  std::lock_guard lock(lock_);
  return bundled_;
}

baylark::TrashResult RefusingTrash::moveToTrash(const std::string &path,
                                                const baylark::RemovalGuard &) {
  // The refusal is counted too: a test reads `calls` to learn whether the model tried to move or
  // restore anything, both kinds in one number.
  ++calls;
  baylark::TrashResult refused;
  refused.error = EPERM;
  refused.message = "the model's tests move nothing to the Trash: " + path;
  return refused;
}

baylark::TrashResult RefusingTrash::restore(const std::string &trashedPath, const std::string &) {
  ++calls;
  baylark::TrashResult refused;
  refused.error = EPERM;
  refused.message = "the model's tests restore nothing: " + trashedPath;
  return refused;
}

// Gives a copy taken under the lock, so a test can walk it while a worker thread logs another run.
std::vector<FakeToolRunner::Run> FakeToolRunner::runs() const {
  std::lock_guard lock(lock_);
  return runs_;
}

int FakeToolRunner::count() const {
  std::lock_guard lock(lock_);
  return static_cast<int>(runs_.size());
}

void FakeToolRunner::log(Run run) {
  std::lock_guard lock(lock_);
  runs_.push_back(std::move(run));
}

std::shared_ptr<const baylark::RemovalGuard> guardFor(const std::string &home,
                                                      const std::string &homeTrash) {
  return std::make_shared<const baylark::RemovalGuard>(removalGuard(home, homeTrash));
}

baylark::RuleCatalog catalogOf(int64_t version, int rules) {
  baylark::RuleCatalog catalog;
  catalog.version = version;
  // Ids and paths carry the index, so rules within a catalog stay distinct: catalogOf(7, 2) has
  // version 7 with test.rule0 on ~/.cache/test0 and test.rule1 on ~/.cache/test1. A count of 0
  // gives an empty catalog.
  for (int i = 0; i < rules; ++i) {
    baylark::Rule rule;
    rule.id = "test.rule" + std::to_string(i);
    rule.category = "caches";
    rule.match = baylark::Rule::Match::path("~/.cache/test" + std::to_string(i));
    catalog.rules.push_back(rule);
  }
  return catalog;
}

// The journal path is worked out here, once, so the fake home must be in place before this object
// is made.
FakeModelEnv::FakeModelEnv(ManualExecutor::Work work)
    : executor(std::make_shared<ManualExecutor>(work)),
      journalFile(baylark::paths::appSupportFolder() + "/journal.json") {}

// A ModelEnv shares the executor and can outlive this object, so work still queued is dropped here
// and not left to run after the test.
FakeModelEnv::~FakeModelEnv() { executor->discardPending(); }

// Fakes held by shared pointer can be changed after this call and the model sees it. Plain values
// such as appNames, arguments and journalFile are taken as they are now, and so is the home in the
// guard: set those first.
baylark::ModelEnv FakeModelEnv::env() const {
  baylark::ModelEnv env;
  env.executor = executor;
  env.user = user;
  env.access = access;
  env.volumes = volumes;
  env.rules = rules;
  env.trash = trash;
  env.guard = guardFor(user->home);
  env.prefs = prefs;
  env.journalFile = journalFile;
  env.arguments = arguments;
  env.scanners = scanners->factory();
  env.installedAppNames = [names = appNames](const std::string &) { return names; };
  env.installedPrograms = [](const std::string &) { return std::set<std::string>{}; };
  // The Downloads findings compare the fixtures' own files.
  env.sameDownloads = baylark::DownloadsHygiene::sameContentsUnless;
  env.locateTool = [tools = tools](const std::string &name,
                                   const std::string &) -> std::optional<std::string> {
    // Counted before the check, so a lookup of a tool that is not installed counts as well.
    ++tools->lookups;
    if (!tools->installed.count(name))
      return std::nullopt;
    return "/opt/tools/" + name;
  };
  // The flag is read at each call, so a test can flip it while the model lives.
  env.desktop.reducesMotion = [reduce = reduceMotion] { return reduce->load(); };
  env.runAction = [runner = runner](const baylark::ActionPlan &plan, double timeout,
                                    const baylark::HeldFolder *folder,
                                    const baylark::CancelTest &stop) {
    // Logged before the run starts, so a run that fails or is stopped is in the log too. The
    // timeout noted is the one the model asked for, not the shortened one.
    runner->log({plan.executable.value_or(""), plan.arguments, timeout,
                 folder ? std::optional<std::string>(folder->path) : std::nullopt});
    const double cut = runner->deadline.load();
    // The cut can shorten a deadline but not lengthen it: with `deadline` 2, a timeout of 600
    // becomes 2 and one of 1 stays 1; with 0, both stay as asked.
    return baylark::ActionRunner::run(plan, cut > 0 ? std::min(cut, timeout) : timeout, folder,
                                      stop);
  };
  env.askTool = [runner = runner](const baylark::ActionPlan &question,
                                  const baylark::HeldFolder &folder,
                                  const baylark::CancelTest &stop) {
    ++runner->asks;
    return baylark::ToolPin::askTool(question, folder, stop);
  };
  env.toolEnvironment = baylark::ActionRunner::processEnvironment;
  env.desktop.playTrashSound = [feedback = feedback] { ++feedback->sounds; };
  env.performHaptic = [feedback = feedback] { ++feedback->haptics; };
  env.collectGhostReport = [feedback = feedback] {
    ++feedback->ghostCollections;
    return feedback->ghostReport;
  };
  env.appFolder = [](const std::string &) { return std::string(); };
  env.desktop.revealInFileViewer = [revealed = revealed](const std::string &path) {
    revealed->push_back(path);
  };
  env.desktop.prettyHostName = [] { return std::optional<std::string>(); };
  env.hostName = baylark::kernelHostName;
  env.appLocations = [](const std::string &home) {
    baylark::AppLocations none;
    none.home = home;
    return none;
  };
  // The apps a test lists are measured for real: they are its own fixtures.
  env.measureAppSizes = [](const std::vector<baylark::InstalledApp> &apps, int concurrency,
                           const baylark::AppScanner::SizeCallback &onSized) {
    baylark::AppScanner::measureSizes(apps, concurrency, onSized);
  };
  env.leftoverSearch = [](const std::string &home, std::set<std::string> identifiers) {
    // The folders are derived from the home passed in, not from the XDG variables, so a search
    // follows the fake user's home: /home/tester gives /home/tester/.cache.
    baylark::LeftoverSearch search;
    search.home = home;
    search.dataHome = home + "/.local/share";
    search.cacheHome = home + "/.cache";
    search.configHome = home + "/.config";
    search.stateHome = home + "/.local/state";
    search.installedBundleIdentifiers = std::move(identifiers);
    return search;
  };
  env.runningApps = running;
  env.recycle = [](const std::string &) { return std::optional<std::string>(); };
  env.reconcile = [](const std::string &, std::optional<uint64_t>) {
    // The default is a failure without a result, so a test that wants an explanation must put its
    // own function here.
    return baylark::ReconciliationResult{std::nullopt, baylark::ReconciliationFailure{}};
  };
  env.ubiquity = ubiquity;
  env.cloudInspector = cloudInspector;
  env.cloudEvictor = cloudEvictor;
  env.cloudClock = cloudClock;
  env.desktop.takeStorageSample = [feedback = feedback] { ++feedback->storageSamples; };
  return env;
}

} // namespace bltest
