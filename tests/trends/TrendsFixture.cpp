/*
 * Builds the data that a model and a monitor under test share. The constructor writes a history
 * file and fills the fake volume list, or removes the file and swaps in a source without volumes.
 * modelEnv() and monitorEnv() then hand out the same volume source, so both see one disk. The
 * fakes are held by reference and must outlive the fixture.
 */
#include "TrendsFixture.h"

#include <QDir>
#include <QFile>

namespace bltest {
namespace {

// A startup volume whose facts cannot be read.
class NoVolumes final : public baylark::VolumeSource {
public:
  std::vector<baylark::VolumeInfo> mountedVolumes() const override { return {}; }
  std::optional<baylark::VolumeInfo> volumeAt(const std::string &) const override { return {}; }
  // The path is still named, so a caller has something to ask volumeAt() about and gets nothing
  // back.
  std::string startupVolumePath() const override { return "/"; }
};

} // namespace

baylark::StorageHistory weatherHistory(int64_t now, const std::string &home) {
  baylark::StorageHistory history;
  // Counting down puts the oldest sample first; the newest lies an hour before `now`.
  for (int day = 29; day >= 0; --day) {
    // A steady fall with a wobble, and a clean-up twelve days ago.
    const double wobble = (day % 3 == 0 ? 1.5e9 : 0) - (day % 5 == 0 ? 1.0e9 : 0);
    // Days before the clean-up are 6 GB lower, so free space jumps from 137.4 GB on day 13 to
    // 143.1 GB on day 12.
    const double cleanup = day > 12 ? -6e9 : 0;
    const double free = TrendsFixture::freeNow + day * 1.8e9 + wobble + cleanup;
    history.samples.push_back(
        {now - day * 86'400 - 3600, static_cast<uint64_t>(free), TrendsFixture::total});
  }
  const std::map<std::string, uint64_t> weekAgo{{home + "/.cache", 20'000'000'000},
                                                {home + "/Downloads", 9'000'000'000},
                                                {home + "/.local/share/containers", 4'000'000'000},
                                                {home + "/.ollama/models", 7'000'000'000},
                                                {home + "/Documents", 5'000'000'000}};
  // Documents keeps its size, which leaves four grown folders.
  std::map<std::string, uint64_t> today = weekAgo;
  today[home + "/.cache"] += 12'600'000'000;
  today[home + "/Downloads"] += 3'100'000'000;
  today[home + "/.local/share/containers"] += 1'200'000'000;
  today[home + "/.ollama/models"] += 41'000'000;
  history.folders = {{now - 7 * 86'400, weekAgo}, {now - 600, today}};
  return history;
}

TrendsFixture::TrendsFixture(FakeModelEnv &fakes, bool empty) : fakes(fakes) {
  // XDG_DATA_HOME must already be set when the fixture is built.
  const std::string data = qEnvironmentVariable("XDG_DATA_HOME").toStdString() + "/Baylark";
  QDir().mkpath(QString::fromStdString(data));
  historyFile = data + "/history.json";
  snapshotFile = data + "/snapshot.json";
  // Shares the object, not a copy: later edits to the fakes' volume list show through both
  // environments.
  volumes = fakes.volumes;
  if (empty) {
    // A history left by an earlier fixture in the same folder would otherwise be loaded.
    QFile::remove(QString::fromStdString(historyFile));
    volumes = std::make_shared<NoVolumes>();
    return;
  }
  baylark::VolumeInfo startup;
  startup.path = "/";
  startup.name = "Computer";
  startup.total = total;
  startup.freeStatfs = freeNow;
  startup.available = freeNow;
  startup.availableForImportantUsage = freeNow;
  startup.isInternal = true;
  fakes.volumes->volumes = {startup};
  // The samples are dated by the fake executor's clock, the same executor the monitor gets.
  const auto now = static_cast<int64_t>(fakes.executor->wallClock());
  weatherHistory(now, fakes.user->homeFolder()).save(historyFile);
}

baylark::ModelEnv TrendsFixture::modelEnv() const {
  baylark::ModelEnv env = fakes.env();
  env.volumes = volumes;
  return env;
}

baylark::MonitorEnv TrendsFixture::monitorEnv() const {
  baylark::MonitorEnv env;
  env.executor = fakes.executor;
  env.user = fakes.user;
  env.access = fakes.access;
  env.protectedPaths = [](const std::string &) { return std::vector<std::string>{}; };
  env.volumes = volumes;
  env.measurer = std::make_shared<FakeFolderMeasurer>();
  env.widgets = std::make_shared<RecordingWidgetCenter>();
  // The fixture's own center, so a test can change `granted` after the monitor exists; measurer
  // and widgets are new on each call.
  env.notifications = notifications;
  env.prefs = fakes.prefs;
  env.historyFile = historyFile;
  env.snapshotFile = snapshotFile;
  return env;
}

} // namespace bltest
