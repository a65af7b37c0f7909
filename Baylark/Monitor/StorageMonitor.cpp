/*
 * Records free space and folder sizes in one history and feeds the widget snapshot and the
 * notifications from it. start() takes a sample and sets up two recurring activities: one samples,
 * the other measures folders, sends the weekly digest and refreshes the model's rules. Folder
 * sizes are measured through the executor and return to recordMeasurement(), which saves, warns
 * and publishes. Callbacks hold a QPointer to the monitor, so they skip its work once it is
 * destroyed but still report completion.
 */
#include "StorageMonitor.h"

#include <QPointer>
#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

#include "AppModel.h"
#include "Prefs.h"
#include "Privacy.h"
#include "QtExecutor.h"
#include "StorageSnapshot.h"
#include "WidgetReload.h"
#include "platform/Paths.h"

namespace baylark {

// Leaves wallClock, widgets and notifications unset: the monitor's constructor supplies the clock,
// and the caller adds the desktop centers if there are any.
MonitorEnv MonitorEnv::system(std::shared_ptr<Executor> executor, std::shared_ptr<Prefs> prefs) {
  MonitorEnv env;
  env.executor = std::move(executor);
  env.prefs = std::move(prefs);
  env.user = std::make_shared<LinuxUserSession>();
  env.access = std::make_shared<LinuxAccessProbe>();
  env.protectedPaths = Privacy::protectedPaths;
  env.volumes = std::make_shared<LinuxVolumeSource>();
  // Reads env.user, so the session has to be assigned before this.
  env.measurer = std::make_shared<LinuxFolderMeasurer>(env.user->homeFolder());
  env.historyFile = paths::appSupportFolder() + "/history.json";
  env.snapshotFile = StorageSnapshot::fileLocation();
  return env;
}

// env_ is declared before notifier_ and so is initialised first; the notifier is built from the
// member because the parameter has been moved from. Its clock calls now(), which needs wallClock,
// and that may be filled in only in the body below.
StorageMonitor::StorageMonitor(MonitorEnv env, QObject *parent)
    : QObject(parent), env_(std::move(env)),
      notifier_(env_.prefs, env_.notifications, [this] { return now(); }) {
  // The fallback clock captures the executor's shared pointer and not the monitor, so a copy given
  // to an activity works on its own.
  if (!env_.wallClock) {
    auto executor = env_.executor;
    env_.wallClock = [executor] { return executor->wallClock(); };
  }
  history_ = StorageHistory::load(env_.historyFile);
  // Taking the date from the saved history lets start() judge the age of the last measurement
  // across restarts.
  if (!history_.folders.empty())
    lastFolderMeasure_ = history_.folders.back().date;
}

StorageMonitor::~StorageMonitor() = default;

int64_t StorageMonitor::now() const { return static_cast<int64_t>(std::floor(env_.wallClock())); }

std::optional<VolumeInfo> StorageMonitor::startupVolume() const {
  auto volume = env_.volumes->volumeAt(env_.volumes->startupVolumePath());
  // The same name the model gives the startup disk when the file system has no label.
  if (volume && volume->name.empty())
    volume->name = volume->path == "/" ? "Computer" : ScanTarget::folder(volume->path).name;
  return volume;
}

void StorageMonitor::setHistory(StorageHistory history) {
  if (history == history_)
    return;
  // The new history is in place before the signal, so a slot that reads history() sees it.
  history_ = std::move(history);
  emit historyChanged();
}

void StorageMonitor::setMeasuring(bool measuring) {
  if (measuring == measuring_)
    return;
  measuring_ = measuring;
  emit isMeasuringFoldersChanged();
}

bool StorageMonitor::isStarted() const { return sampler_ != nullptr; }

void StorageMonitor::start() {
  // The sampler doubles as the mark that the monitor was started.
  if (sampler_)
    return;
  sample();
  // The executor may run the jobs below after the monitor is destroyed; the QPointer then reads
  // null where a captured this would dangle.
  QPointer<StorageMonitor> self(this);
  // The widget looks as the window does: a change of the appearance reaches it at once.
  connect(env_.prefs.get(), &Prefs::appearanceChanged, this, [self] {
    if (!self)
      return;
    if (const auto volume = self->startupVolume())
      self->publishSnapshot(*volume);
  });
  sampler_ = std::make_unique<BackgroundActivity>(
      env_.executor, env_.wallClock,
      BackgroundActivity::Spec{sampleActivity, sampleInterval, sampleTolerance,
                               TaskPriority::utility},
      [self](std::function<void()> finished) {
        // Sampling is done when sample() returns, so finished() follows directly, and it runs even
        // without a monitor.
        if (self)
          self->sample();
        finished();
      });
  folderScheduler_ = std::make_unique<BackgroundActivity>(
      env_.executor, env_.wallClock,
      BackgroundActivity::Spec{foldersActivity, foldersInterval, foldersTolerance,
                               TaskPriority::background},
      [self](std::function<void()> finished) {
        // The daily job ends later, in a callback, so finished is handed on to it. Only without a
        // monitor is it called here.
        if (self)
          self->dailyJob(std::move(finished));
        else
          finished();
      });
  // Covers a process that was not running when a measurement was due. An age of exactly 86'400 s
  // does not count as overdue. If the daily activity is already measuring when the delay ends,
  // measureFolders() returns without starting a second run.
  if (!lastFolderMeasure_ || static_cast<double>(now() - *lastFolderMeasure_) > catchUpAge)
    env_.executor->postAfter(catchUpDelay, [self] {
      if (self)
        self->measureFolders();
    });
}

// Measures, sends the digest, then refreshes the model's rules, calling finished where the chain
// ends. The digest is tried even when measureFolders() declines to measure, since its callback
// runs then too.
void StorageMonitor::dailyJob(std::function<void()> finished) {
  QPointer<StorageMonitor> self(this);
  measureFolders([self, finished = std::move(finished)] {
    if (!self) {
      finished();
      return;
    }
    self->notifier_.weeklyDigest(self->history_);
    const QPointer<AppModel> model = AppModel::current();
    if (!model) {
      finished();
      return;
    }
    // The model skips its callback once it is gone; the activity must still finish, once.
    auto once = std::make_shared<std::function<void()>>(finished);
    // Two routes share this function: the model's own callback and its destruction. Whichever
    // comes first uses up the stored call.
    auto finishOnce = [once] {
      if (*once) {
        // Moved out and cleared before the call, so a second arrival during the call finds nothing
        // left to run.
        auto call = std::move(*once);
        *once = nullptr;
        call();
      }
    };
    // Connected before the refresh is requested, so the model's destruction is covered from the
    // start.
    QObject::connect(model.data(), &QObject::destroyed, self.data(), finishOnce);
    model->refreshRules(finishOnce);
  });
}

void StorageMonitor::sample() {
  const auto volume = startupVolume();
  if (!volume)
    return;
  // Changed as a copy, so setHistory() can compare old with new and signal only a real difference.
  StorageHistory next = history_;
  next.recordSample({now(), volume->availableForImportantUsage, volume->total});
  setHistory(std::move(next));
  history_.save(env_.historyFile); // a failure is retried by the next save
  publishSnapshot(*volume);
  notifier_.lowSpace(volume->availableForImportantUsage, volume->total, volume->name);
}

const std::vector<std::string> &StorageMonitor::builtInSuffixes() {
  // Built on first use and kept until the process ends, so the returned reference stays valid.
  // Each entry starts with a slash because it is appended directly to the home path.
  static const std::vector<std::string> suffixes{
      "/Library/Developer/Xcode/DerivedData",
      "/Library/Developer/CoreSimulator",
      "/Library/Developer/Xcode/iOS DeviceSupport",
      "/Library/Caches",
      "/Downloads",
      "/Library/Containers/com.docker.docker/Data",
      "/.orbstack",
      "/.ollama/models",
      "/.cache",
      "/.npm",
      "/.gradle",
      "/Library/Android/sdk",
      "/.android/avd",
      "/Library/Application Support/MobileSync/Backup",
      "/Library/Mail",
      "/Library/Messages/Attachments",
      "/Movies",
      "/Library/Application Support/Steam",
      // Where the same things grow on Linux.
      "/Android/Sdk",
      "/.local/share/Steam",
      "/.local/share/containers",
      "/.local/share/docker",
      "/Videos",
      "/.thunderbird",
  };
  return suffixes;
}

std::vector<std::string> StorageMonitor::watchedFolderPaths(const std::string &home,
                                                            const std::vector<std::string> &extra) {
  std::vector<std::string> paths;
  for (const std::string &suffix : builtInSuffixes())
    paths.push_back(home + suffix);
  paths.insert(paths.end(), extra.begin(), extra.end());
  // std::unique removes only neighbouring duplicates, so the sort has to come first. A built-in
  // folder the user also added then appears once.
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  return paths;
}

std::vector<std::string>
StorageMonitor::withoutProtected(const std::vector<std::string> &paths,
                                 const std::vector<std::string> &protectedPaths) {
  std::vector<std::string> kept;
  for (const std::string &path : paths) {
    const bool guarded =
        std::any_of(protectedPaths.begin(), protectedPaths.end(), [&](const std::string &place) {
          // The added slash limits the match to whole path components: a protected "/home/u/Mail"
          // excludes "/home/u/Mail/In" but not "/home/u/Mailbox".
          return path == place || path.starts_with(place + "/");
        });
    if (!guarded)
      kept.push_back(path);
  }
  return kept;
}

void StorageMonitor::measureFolders(std::function<void()> done) {
  // A request during a running measurement is not queued: its done runs immediately, before the
  // new sizes are in.
  if (measuring_) {
    if (done)
      done();
    return;
  }
  setMeasuring(true);
  if (!env_.prefs->hasSeenWelcome()) {
    setMeasuring(false);
    if (done)
      done();
    return;
  }
  const std::string home = env_.user->homeFolder();
  std::vector<std::string> guarded;
  // With full disk access the guarded list stays empty and no watched folder is dropped. The
  // function is tested because calling an empty std::function throws.
  if (!env_.access->hasFullDiskAccess() && env_.protectedPaths)
    guarded = env_.protectedPaths(home);
  const auto paths =
      withoutProtected(watchedFolderPaths(home, env_.prefs->watchedPaths()), guarded);
  QPointer<StorageMonitor> self(this);
  // The background part captures the measurer and the paths by value and touches nothing of the
  // monitor, whose members belong to the main thread.
  env_.executor->run(
      TaskPriority::background,
      [measurer = env_.measurer, paths](const CancelToken &) { return measurer->measure(paths); },
      [self, done = std::move(done)](std::map<std::string, uint64_t> sizes) {
        // Recording comes first, so done finds the history updated and the measuring flag off.
        if (self)
          self->recordMeasurement(sizes);
        if (done)
          done();
      });
}

void StorageMonitor::recordMeasurement(const std::map<std::string, uint64_t> &sizes) {
  // Read once, so the stored record, the last-measured date and the growth period all refer to the
  // same moment.
  const int64_t measured = now();
  StorageHistory next = history_;
  next.recordFolders({measured, sizes});
  setHistory(std::move(next));
  if (lastFolderMeasure_ != measured) {
    lastFolderMeasure_ = measured;
    emit lastFolderMeasureChanged();
  }
  history_.save(env_.historyFile);
  // Runs after the new sizes were recorded, so they take part in the comparison. Growth of exactly
  // 10'000'000'000 bytes already warns; measured 172'800 s after growth.since, it is reported as
  // "in 2 days".
  for (const auto &growth : history_.folderGrowth(runawayPeriod, measured))
    if (growth.bytes >= runawayBytes)
      notifier_.runawayGrowth(growth.path, growth.bytes,
                              static_cast<double>(measured - growth.since));
  if (const auto volume = startupVolume())
    publishSnapshot(*volume);
  // Cleared last, so the measurement counts as running until its results are saved and published.
  setMeasuring(false);
}

// The call below is qualified because inside this method the plain name would find the method
// itself and not the namespace's function.
void StorageMonitor::publishSnapshot(const VolumeInfo &volume) {
  const auto scans = env_.prefs->lastScans();
  // Without a scan the figure is absent, which stays distinct from a scan that found 0 bytes.
  const std::optional<uint64_t> reclaimable =
      scans.empty() ? std::nullopt : std::optional<uint64_t>(scans.front().reclaimable);
  auto snapshot = StorageSnapshot::make(history_, volume, reclaimable, now());
  snapshot.appearance = std::string(rawValue(env_.prefs->appearance()));
  // The reload is asked for even when the write failed: the widget re-reads what is there.
  if (baylark::publishSnapshot(snapshot, env_.snapshotFile) && env_.widgets)
    env_.widgets->reloadTimelines(widgetReload::storageKind);
}

} // namespace baylark
