#include "AppModel.h"

#include <algorithm>

#include "Bytes.h"
#include "Prefs.h"
#include "Privacy.h"
#include "RemovalGuard.h"
#include "RemovalRun.h"
#include "Text.h"
#include "UninstallRun.h"

namespace baylark {

namespace {

// The roads of the places an uninstall may move, each with the identity of every folder above
// it, as they are now: the plan's look. A place that cannot be looked at has none, and is never
// moved by its path.
LookedRoads lookAt(const std::vector<std::string> &paths, const std::string &home) {
  LookedRoads roads;
  for (const std::string &path : paths)
    roads.emplace(path, ScannedPath::look(ScannedPath::anchorFor(path, home), path));
  return roads;
}

} // namespace

void AppModel::loadApps(bool force, TaskPriority priority) {
  if (!force && !installedApps_.empty())
    return;
  if (appsLoading_)
    return;
  setAppsLoading(true);
  const QPointer<AppModel> self(this);
  auto work = [executor = env_.executor.get(), self, home = env_.user->homeFolder(),
               locate = env_.appLocations, measure = env_.measureAppSizes] {
    const AppLocations locations = locate(home);
    const std::vector<InstalledApp> apps = AppScanner::installedApps(locations, std::nullopt, true);
    std::vector<std::string> places;
    for (const InstalledApp &app : apps)
      for (const std::string &place : {app.url, app.desktopEntry})
        if (!place.empty())
          places.push_back(place);
    executor->post([self, apps, roads = lookAt(places, home)] {
      if (!self)
        return;
      self->uninstallRoads_ = roads;
      self->setInstalledApps(apps);
      self->setAppLeftovers({});
      self->setAppsLoaded(true);
      // A removed app is little more than what it left behind: its row shows that total, so
      // it is looked for at once.
      for (const InstalledApp &app : apps)
        if (app.programMissing && !app.isProtected)
          self->loadLeftovers(app);
    });
    // Each size reaches the main thread on its own, in the order the measurements end.
    const AppScanner::SizeCallback onSized =
        [executor, self](const std::string &path, const std::optional<uint64_t> &bytes) {
          executor->post([self, path, bytes] {
            if (self)
              self->applyAppSize(path, bytes);
          });
        };
    measure(apps, 4, onSized);
    executor->post([self] {
      if (self)
        self->setAppsLoading(false);
    });
  };
  env_.executor->detach(priority, std::move(work));
}

void AppModel::applyAppSize(const std::string &path, std::optional<uint64_t> bytes) {
  const auto app = std::find_if(installedApps_.begin(), installedApps_.end(),
                                [&](const InstalledApp &listed) { return listed.url == path; });
  if (app == installedApps_.end())
    return; // uninstalled or reloaded meanwhile
  app->bytes = bytes;
  emit installedAppsChanged();
}

bool AppModel::hasAnotherCopy(const InstalledApp &app) const {
  if (!app.bundleIdentifier || app.bundleIdentifier->empty())
    return false;
  const std::string identifier = text::lowercased(*app.bundleIdentifier);
  return std::any_of(installedApps_.begin(), installedApps_.end(), [&](const InstalledApp &other) {
    return other.url != app.url && other.bundleIdentifier &&
           text::lowercased(*other.bundleIdentifier) == identifier;
  });
}

void AppModel::loadLeftovers(const InstalledApp &app) {
  if (appLeftovers_.count(app.url) || leftoverSearches_.count(app.url))
    return;
  if (hasAnotherCopy(app)) {
    appLeftovers_[app.url] = {}; // the data is the other copy's too
    emit appLeftoversChanged();
    return;
  }
  std::set<std::string> identifiers;
  for (const InstalledApp &listed : installedApps_)
    if (listed.bundleIdentifier)
      identifiers.insert(*listed.bundleIdentifier);
  auto work = [app, identifiers, home = env_.user->homeFolder(), place = env_.leftoverSearch,
               granted = env_.access->hasFullDiskAccess()](const CancelToken &) {
    LeftoverSearch search = place(home, identifiers);
    if (!granted)
      for (const std::string &path : Privacy::protectedPaths(home))
        search.exclusions.push_back(path);
    std::vector<Leftover> found = Leftovers::findWithReview(app, search);
    std::vector<std::string> places;
    for (const Leftover &leftover : found)
      places.push_back(leftover.path);
    return std::make_pair(std::move(found), lookAt(places, home));
  };
  auto apply = [self = QPointer<AppModel>(this),
                path = app.url](std::pair<std::vector<Leftover>, LookedRoads> found) {
    if (!self)
      return;
    self->leftoverSearches_.erase(path);
    self->uninstallRoads_.merge(found.second);
    self->appLeftovers_[path] = std::move(found.first);
    emit self->appLeftoversChanged();
  };
  leftoverSearches_.insert(app.url);
  env_.executor->run(TaskPriority::userInitiated, std::move(work), std::move(apply));
}

void AppModel::recycle(const std::string &path,
                       std::function<void(std::optional<std::string>)> done) {
  // In line with the other file work, so it never overtakes a move submitted before it. A
  // caller that cleared the service gets the desktop's own, which knows no guard: the removal's
  // decides first.
  fileWork_.submit(
      [path, move = env_.recycle, context = removalContext()]() -> std::optional<std::string> {
        if (context.removalGuard().check(path))
          return std::nullopt;
        return move ? move(path) : desktopRecycle(path);
      },
      [self = QPointer<AppModel>(this),
       done = std::move(done)](std::optional<std::string> trashed) {
        if (self && done)
          done(std::move(trashed));
      });
}

void AppModel::uninstallApp(const InstalledApp &given, const std::vector<Leftover> &leftovers,
                            std::function<void()> done) {
  // The model is the last look before the Trash: it moves only an app it lists, as it lists it,
  // and only the leftovers it found for that app, as it found them, that need no administrator.
  // Either side saying the app is protected keeps it.
  const auto listed =
      std::find_if(installedApps_.begin(), installedApps_.end(),
                   [&](const InstalledApp &entry) { return entry.url == given.url; });
  if (listed == installedApps_.end() || listed->isProtected || given.isProtected ||
      uninstalling_.count(given.url)) {
    if (done)
      done();
    return;
  }
  const InstalledApp app = *listed;
  std::vector<Leftover> chosen;
  if (const auto found = appLeftovers_.find(app.url);
      found != appLeftovers_.end() && !hasAnotherCopy(app))
    for (const Leftover &wanted : leftovers)
      for (const Leftover &known : found->second)
        if (known.path == wanted.path && !known.requiresAdmin &&
            std::none_of(chosen.begin(), chosen.end(),
                         [&](const Leftover &taken) { return taken.path == known.path; })) {
          chosen.push_back(known);
          break;
        }
  const UninstallPlan plan{app, std::move(chosen)};
  uninstalling_.insert(app.url);
  emit uninstallingChanged();
  uninstallRemovals_[app.url] = beginRemoval();

  const std::shared_ptr<const RunningApplications> running = env_.runningApps;
  auto ask = [running, match = AppScanner::processMatch(app)](const CancelToken &) {
    std::vector<std::shared_ptr<AppInstance>> instances = running->instances(match);
    for (const auto &instance : instances)
      instance->terminate();
    return instances;
  };
  auto wait = [self = QPointer<AppModel>(this), app, plan,
               done = std::move(done)](std::vector<std::shared_ptr<AppInstance>> instances) {
    if (self)
      self->awaitQuit(app, plan, std::move(instances), 0, done);
  };
  env_.executor->run(TaskPriority::userInitiated, std::move(ask), std::move(wait));
}

void AppModel::awaitQuit(const InstalledApp &app, const UninstallPlan &plan,
                         std::vector<std::shared_ptr<AppInstance>> instances, int poll,
                         std::function<void()> done) {
  // A quit that cannot wait: the app is left where it is.
  if (fileWorkStopped_) {
    endUninstall(app.url, done);
    return;
  }
  const bool allEnded = std::all_of(instances.begin(), instances.end(),
                                    [](const auto &instance) { return instance->isTerminated(); });
  if (allEnded) {
    moveAppToTrash(app, plan, std::move(done));
    return;
  }
  if (poll >= quitPolls) {
    showToast(
        localizedText("%@ didn’t quit, so nothing was moved. Quit it and try again.", {app.name}),
        ToastSeverity::failure);
    endUninstall(app.url, done);
    return;
  }
  env_.executor->postAfter(quitPollInterval, [self = QPointer<AppModel>(this), app, plan,
                                              instances = std::move(instances), poll,
                                              done = std::move(done)]() mutable {
    if (self)
      self->awaitQuit(app, plan, std::move(instances), poll + 1, std::move(done));
  });
}

void AppModel::moveAppToTrash(const InstalledApp &app, const UninstallPlan &plan,
                              std::function<void()> done) {
  // Each item goes only along the road the plan's look saw, never through a folder changed since.
  const auto stepOf = [this](const std::string &path, uint64_t bytes) {
    RemovalStep step{path, bytes};
    const auto road = uninstallRoads_.find(path);
    if (road == uninstallRoads_.end())
      return step;
    if (road->second)
      step.road = *road->second;
    else
      step.unlooked = road->second.error();
    return step;
  };
  // The plan decides nothing about a file: the run's guard refuses at the act.
  std::vector<RemovalStep> steps;
  for (const auto &[path, bytes] : plan.items())
    steps.push_back(stepOf(path, path == app.url ? app.bytes.value_or(0) : bytes.value_or(0)));
  if (steps.empty() || steps.front().path != app.url) {
    endUninstall(app.url, done);
    return;
  }
  fileWork_.submit(
      [context = removalContext(), steps = std::move(steps),
       recycle = env_.recycle ? env_.recycle : desktopRecycle] {
        return runUninstall(context.date, steps, *context.journal->open(), context.removalGuard(),
                            context.tools, context.cancelled(), {}, recycle);
      },
      [self = QPointer<AppModel>(this), app, done = std::move(done)](UninstallReport report) {
        if (!self)
          return;
        if (report.appMoved) {
          self->finishUninstall(app, report.removal);
          self->endUninstall(app.url, done, report.removal.batch);
          return;
        }
        // Stopped for a quit, or the desktop's Trash could not move it either.
        if (!self->fileWorkStopped_) {
          std::vector<QString> parts{self->couldNotMoveText(app)};
          if (!report.refusal.empty())
            parts.push_back(QString::fromStdString(report.refusal));
          self->showToast(joinedToast(parts), ToastSeverity::failure);
        }
        self->endUninstall(app.url, done, report.removal.batch);
      });
}

QString AppModel::couldNotMoveText(const InstalledApp &app) const {
  return localizedText(
      "%@ couldn’t be moved to the Trash. Drag it to the Trash in Files, then try again.",
      {app.name});
}

void AppModel::finishUninstall(const InstalledApp &app, const RemovalReport &report) {
  const OperationJournal::Batch &batch = *report.batch;
  setLastBatch(batch);
  playRemovalFeedback(true);
  // Leftovers that stayed are not named, but the toast does not claim a clean sweep either;
  // those whose folder changed since the plan looked are, with the folder.
  const bool leftoversFailed = !report.moveFailures.empty();
  // An app removed before only left its entry and leftovers behind: nothing was uninstalled now.
  std::vector<QString> parts{localizedText(app.programMissing ? "What %@ left behind is in the "
                                                                "Trash · %@ freed"
                                                              : "%@ uninstalled · %@ freed",
                                           {app.name, Bytes::format(batch.totalBytes())})};
  const std::vector<std::string> changed = changedSinceLook(report.moveFailures);
  if (!changed.empty())
    parts.push_back(failedText(static_cast<int>(changed.size()), changed));
  // Leftovers in or around a folder the user excluded stay where they are.
  if (!report.skipped.empty())
    parts.push_back(localizedText("%lld skipped", {std::to_string(report.skipped.size())}));
  if (report.trashSaveError != 0)
    parts.push_back(localizedText("the History could not be saved"));
  showToast(joinedToast(parts),
            leftoversFailed || !report.skipped.empty() || report.trashSaveError != 0
                ? ToastSeverity::partial
                : ToastSeverity::success);
  const auto listed =
      std::remove_if(installedApps_.begin(), installedApps_.end(),
                     [&](const InstalledApp &entry) { return entry.url == app.url; });
  installedApps_.erase(listed, installedApps_.end());
  emit installedAppsChanged();
  appLeftovers_.erase(app.url);
  emit appLeftoversChanged();
  if (forgetRemoval(report.batch, report.trashRecords, {}))
    scan(target_, true);
}

void AppModel::endUninstall(const std::string &path, const std::function<void()> &done,
                            const std::optional<OperationJournal::Batch> &batch) {
  uninstalling_.erase(path);
  emit uninstallingChanged();
  if (const auto removal = uninstallRemovals_.find(path); removal != uninstallRemovals_.end()) {
    const uint64_t number = removal->second;
    uninstallRemovals_.erase(removal);
    endRemoval(number, batch);
  }
  if (done)
    done();
}

} // namespace baylark
