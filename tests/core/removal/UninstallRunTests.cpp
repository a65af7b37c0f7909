/*
 * Runs an uninstall in a throwaway home and checks where the app and its leftover end up when the
 * mover fails, the desktop refuses or the app's path changes beforehand. Each table row pairs a
 * function that disturbs the home with one that checks the report and the disk. The parameterised
 * test looks at both paths, lets the row interfere, then runs the uninstall, so the disturbance
 * falls between look and move. Both fakes record what they are asked, so a row can show that a
 * road was not tried.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <unistd.h>
#include <vector>

#include "FakeTrashMover.h"
#include "OperationJournal.h"
#include "RemovalGuard.h"
#include "ScannedPath.h"
#include "UninstallRun.h"
#include "platform/FileSystem.h"
#include "support/LookedEntries.h"
#include "support/TempDir.h"

using namespace baylark;

namespace {

// A temporary home with an app folder and one leftover, each looked at, a journal over a mover
// into a plain folder, and a stand-in for the desktop's Trash that logs the path it is given.
struct Home {
  // Members are initialised in this order: the paths need `dir`, and `journal` needs `mover`.
  bltest::TempDir dir;
  std::string home = dir / "home";
  std::string app = home + "/Applications/Frob";
  std::string leftover = home + "/.cache/frob";
  std::string desktopTrash = dir / "desktop-trash";
  std::shared_ptr<bltest::FakeTrashMover> mover =
      std::make_shared<bltest::FakeTrashMover>(dir / "trash");
  OperationJournal journal{dir / "journal.json", mover};
  RemovalGuard guard{home, nullptr};
  std::vector<std::string> recycled; // the paths handed to the desktop's Trash
  bool desktopRefuses = false;

  Home() {
    bltest::makeDirs(dir / "trash");
    bltest::makeDirs(desktopTrash);
    bltest::writeFile(app + "/frob-bin", "#!/bin/sh\n");
    bltest::writeFile(leftover + "/cache.bin", "cache");
  }
  // The app comes first, and the rows rely on that order. Each look captures the path as it is at
  // this call, so call it before changing the disk.
  std::vector<RemovalStep> steps() const {
    std::vector<RemovalStep> planned;
    for (const std::string &path : {app, leftover})
      planned.push_back({path, 10, ScannedPath::look(home, path).value()});
    return planned;
  }
  // The callback holds `this`, so the Home must outlive it. The path is logged before the outcome
  // is known, so a refused request shows in `recycled` too.
  DesktopRecycle recycle() {
    return [this](const std::string &path) -> std::optional<std::string> {
      recycled.push_back(path);
      const std::string trashed = desktopTrash + "/" + lastPathComponent(path);
      // A refusal short-circuits the rename, leaving the app where it was.
      if (desktopRefuses || std::rename(path.c_str(), trashed.c_str()) != 0)
        return std::nullopt;
      return trashed;
    };
  }
  // Gives an empty list when the report has no batch.
  std::vector<std::string> batchOriginals(const UninstallReport &report) const {
    std::vector<std::string> originals;
    if (report.removal.batch)
      for (const OperationJournal::Item &item : report.removal.batch->items)
        originals.push_back(item.original);
    return originals;
  }
};

struct Case {
  const char *name;
  std::function<void(Home &)> before; // after the look, before the run
  std::function<void(Home &, const UninstallReport &)> check;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name for the parameter.
void PrintTo(const Case &row, std::ostream *out) { *out << row.name; }

const std::vector<Case> &cases() {
  static const std::vector<Case> table = {
      {"TheAppGoesFirstThenTheRestInOneBatch", [](Home &) {},
       [](Home &h, const UninstallReport &report) {
         EXPECT_TRUE(report.appMoved);
         EXPECT_FALSE(report.byDesktop);
         EXPECT_EQ(h.batchOriginals(report), (std::vector<std::string>{h.app, h.leftover}));
         EXPECT_TRUE(h.recycled.empty());
       }},
      {"AnAppTheMoverCannotMoveGoesToTheDesktopAlongItsRoad",
       [](Home &h) { h.mover->failing = {h.app}; },
       [](Home &h, const UninstallReport &report) {
         EXPECT_TRUE(report.appMoved);
         EXPECT_TRUE(report.byDesktop);
         EXPECT_EQ(h.recycled, std::vector<std::string>{h.app});
         EXPECT_EQ(h.batchOriginals(report), (std::vector<std::string>{h.app, h.leftover}))
             << "one batch that begins with the app the desktop moved";
         EXPECT_EQ(report.removal.batch->items[0].trashed, h.desktopTrash + "/Frob");
         EXPECT_FALSE(pathExists(h.leftover));
       }},
      {"WhenNeitherTrashCanMoveTheAppNothingMoves",
       [](Home &h) {
         h.mover->failing = {h.app};
         h.desktopRefuses = true;
       },
       [](Home &h, const UninstallReport &report) {
         EXPECT_FALSE(report.appMoved);
         // An empty refusal tells a move that failed from one the guard turned down.
         EXPECT_TRUE(report.refusal.empty());
         EXPECT_FALSE(report.removal.batch);
         EXPECT_EQ(h.mover->attempts, std::vector<std::string>{h.app}) << "no leftover after it";
         EXPECT_TRUE(pathExists(h.leftover + "/cache.bin"));
       }},
      {"AnAppWhoseRoadChangedIsNeverHandedToTheDesktop",
       [](Home &h) {
         // The path exists again afterwards but names a new folder, not the one looked at.
         ASSERT_EQ(std::rename(h.app.c_str(), (h.app + "-was").c_str()), 0);
         bltest::writeFile(h.app + "/frob-bin", "another");
       },
       [](Home &h, const UninstallReport &report) {
         EXPECT_FALSE(report.appMoved);
         EXPECT_FALSE(report.refusal.empty());
         EXPECT_TRUE(h.recycled.empty());
         EXPECT_TRUE(pathExists(h.app + "/frob-bin"));
         EXPECT_TRUE(pathExists(h.leftover + "/cache.bin"));
       }},
      {"AnAppFolderSwappedForALinkBeforeTheDesktopMovesNothing",
       [](Home &h) {
         h.mover->failing = {h.app};
         ASSERT_EQ(std::rename(h.app.c_str(), (h.app + "-was").c_str()), 0);
         // The link leads to the very folder that was looked at, so the app's files still open
         // through the old path; only the path's last component has changed.
         ASSERT_EQ(::symlink((h.app + "-was").c_str(), h.app.c_str()), 0);
       },
       [](Home &h, const UninstallReport &report) {
         EXPECT_FALSE(report.appMoved);
         EXPECT_TRUE(h.recycled.empty());
         EXPECT_TRUE(pathExists(h.app + "-was/frob-bin"));
       }},
  };
  return table;
}

class UninstallRun : public testing::TestWithParam<Case> {};

TEST_P(UninstallRun, Case) {
  Home h;
  const std::vector<RemovalStep> steps = h.steps();
  GetParam().before(h);
  GetParam().check(
      h, runUninstall(bltest::batchDate(), steps, h.journal, h.guard, {}, {}, {}, h.recycle()));
}

// The row's name becomes the test's suffix, as in
// UninstallRun.Case/WhenNeitherTrashCanMoveTheAppNothingMoves, so names must be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(, UninstallRun, testing::ValuesIn(cases()),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
