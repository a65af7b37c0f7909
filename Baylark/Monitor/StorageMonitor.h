#pragma once
#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BackgroundActivity.h"
#include "FolderMeasurer.h"
#include "ModelEnv.h"
#include "NotificationCenter.h"
#include "Notifier.h"
#include "StorageHistory.h"
#include "WidgetCenter.h"
#include "platform/AccessProbe.h"

namespace baylark {

// Every service the monitor calls. The Linux ones come from system(); the desktop centers come
// from BaylarkDesktop (D-Bus) or stay null, which shows nothing.
struct MonitorEnv {
  std::shared_ptr<Executor> executor;
  std::function<double()> wallClock; // seconds since 1970; the executor's when empty
  std::shared_ptr<const UserSession> user;
  std::shared_ptr<const AccessProbe> access;
  std::function<std::vector<std::string>(const std::string &home)> protectedPaths;
  std::shared_ptr<const VolumeSource> volumes;
  std::shared_ptr<FolderMeasurer> measurer;
  std::shared_ptr<WidgetCenter> widgets;
  std::shared_ptr<NotificationCenter> notifications;
  // The user's preferences: the watched folders, the welcome, the notifications' switch.
  std::shared_ptr<Prefs> prefs;
  std::string historyFile;
  std::string snapshotFile;

  // The live services over `executor` and `prefs`: $XDG_DATA_HOME/Baylark/history.json, the
  // shared snapshot, the mounted volumes, the live measurer of this user's home. Main thread.
  static MonitorEnv system(std::shared_ptr<Executor> executor, std::shared_ptr<Prefs> prefs);
};

// Keeps watch over the startup volume for the life of the process: a free-space sample at
// start, every 1800 s and whenever a screen asks; the watched folders measured once a day.
// Owns the one live StorageHistory and its file, publishes the widget snapshot after every
// sample and measurement, and raises the storage notifications. Main thread only.
class StorageMonitor : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool isMeasuringFolders READ isMeasuringFolders NOTIFY isMeasuringFoldersChanged)

public:
  static constexpr char sampleActivity[] = "app.baylark.sample";
  static constexpr char foldersActivity[] = "app.baylark.folders";
  static constexpr double sampleInterval = 1800;
  static constexpr double sampleTolerance = 300;
  static constexpr double foldersInterval = 86'400;
  static constexpr double foldersTolerance = 21'600;
  static constexpr double catchUpAge = 86'400;
  static constexpr double catchUpDelay = 90;
  static constexpr double runawayPeriod = 86'400;
  static constexpr int64_t runawayBytes = 10'000'000'000;

  // Loads the history file (empty when missing or unreadable); takes no sample by itself.
  explicit StorageMonitor(MonitorEnv env, QObject *parent = nullptr);
  ~StorageMonitor() override;

  // Samples now, schedules both activities and, when the folders were never measured or not
  // for more than a day, measures them 90 s later. A second call does nothing.
  void start();
  bool isStarted() const;
  // One free-space sample now; an unreadable volume records nothing.
  void sample();
  // Measures the watched folders off the main thread; returns at once while a measurement runs
  // or before the welcome screen was passed. `done` runs on the main thread when it is over.
  void measureFolders(std::function<void()> done = {});
  // The snapshot for `volume` from the history and the latest scan, written and the widget
  // asked to reload only when more than its time stamp changed.
  void publishSnapshot(const VolumeInfo &volume);

  const StorageHistory &history() const { return history_; }
  std::optional<int64_t> lastFolderMeasure() const { return lastFolderMeasure_; }
  bool isMeasuringFolders() const { return measuring_; }
  const BackgroundActivity *sampler() const { return sampler_.get(); }
  const BackgroundActivity *folderScheduler() const { return folderScheduler_.get(); }
  const std::string &historyFile() const { return env_.historyFile; }
  // The desktop's notification center the monitor posts through; null when there is none.
  std::shared_ptr<NotificationCenter> notificationCenter() const { return env_.notifications; }

  // The built-in places below the home folder, in order: the platform's list, then their
  // Linux homes.
  static const std::vector<std::string> &builtInSuffixes();
  // Built-in places, then `extra`; duplicates removed, sorted.
  static std::vector<std::string> watchedFolderPaths(const std::string &home,
                                                     const std::vector<std::string> &extra);
  // `paths` without those equal to or inside a protected place.
  static std::vector<std::string> withoutProtected(const std::vector<std::string> &paths,
                                                   const std::vector<std::string> &protectedPaths);

signals:
  void historyChanged();
  void lastFolderMeasureChanged();
  void isMeasuringFoldersChanged();

private:
  int64_t now() const;
  std::optional<VolumeInfo> startupVolume() const;
  void setHistory(StorageHistory history);
  void setMeasuring(bool measuring);
  void recordMeasurement(const std::map<std::string, uint64_t> &sizes);
  void dailyJob(std::function<void()> finished);

  MonitorEnv env_;
  StorageHistory history_;
  std::optional<int64_t> lastFolderMeasure_;
  bool measuring_ = false;
  std::unique_ptr<BackgroundActivity> sampler_;
  std::unique_ptr<BackgroundActivity> folderScheduler_;
  Notifier notifier_;
};

} // namespace baylark
