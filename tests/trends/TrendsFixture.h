#pragma once
#include <QQuickItem>
#include <QString>
#include <memory>
#include <string>

#include "StorageHistory.h"
#include "StorageMonitor.h"
#include "support/Appearance.h"
#include "support/FakeModelEnv.h"
#include "support/MonitorFakes.h"
#include "support/ShownItems.h"

namespace bltest {

// The Storage Weather screen's fixture: a startup volume of 500 GB at "/" whose free space fell
// from about 160 GB to 120 GB over 30 days (full in about 80 days), and the watched folders
// measured a week apart, four of them grown. `empty` gives no history and no volume at all.
struct TrendsFixture {
  static constexpr uint64_t total = 500'000'000'000;
  static constexpr uint64_t freeNow = 120'000'000'000;

  explicit TrendsFixture(FakeModelEnv &fakes, bool empty = false);
  // The model's services: the fakes', with a startup volume that cannot be read when empty.
  baylark::ModelEnv modelEnv() const;
  // The monitor over the same fakes, its history file holding the fixture's history.
  baylark::MonitorEnv monitorEnv() const;

  FakeModelEnv &fakes;
  std::string historyFile;
  std::string snapshotFile;
  std::shared_ptr<const baylark::VolumeSource> volumes;
  std::shared_ptr<RecordingNotificationCenter> notifications =
      std::make_shared<RecordingNotificationCenter>();
};

// Thirty days of samples up to `now`, and the folder sizes a week ago and today.
baylark::StorageHistory weatherHistory(int64_t now, const std::string &home);

} // namespace bltest
