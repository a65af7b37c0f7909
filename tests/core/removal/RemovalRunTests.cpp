#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "OperationJournal.h"
#include "RemovalGuard.h"
#include "RemovalRun.h"
#include "ScannedPath.h"
#include "TrashMover.h"
#include "platform/FileSystem.h"
#include "support/TempDir.h"

using namespace baylark;
namespace fs = std::filesystem;

namespace {

// A temporary home with its own Trash and journal, and the removal's guard: that home, no
// package lists, its Trash, and "excluded" excluded.
struct Home {
  // Stays the first member: the paths, the journal and the guard below are initialised from it, in
  // declaration order.
  bltest::TempDir dir;
  std::string home = dir / "home";
  std::string trash = home + "/.local/share/Trash";
  OperationJournal journal{dir / "journal.json",
                           std::make_shared<FreedesktopTrash>(trash, ::getuid())};
  // Built while `Home` is constructed, so the excluded folder exists before a case lays anything
  // out.
  RemovalGuard guard = [&] {
    bltest::makeDirs(home + "/excluded");
    RemovalGuard made(home, nullptr);
    made.knowTrash(trash, ::getuid());
    made.knowExclusions({home + "/excluded"});
    return made;
  }();
  std::vector<std::string> ran; // what the stand-in tool was asked to remove, in order
  int64_t date = 1700000000;    // the removal's, as its caller gives it (not today)

  // An item written below home, with the road a look gives it now.
  RemovalStep item(const std::string &relative, uint64_t bytes = 10) {
    // The item is the folder `relative`; data.bin inside it lets a check tell whether the content
    // survived.
    bltest::writeFile(home + "/" + relative + "/data.bin", "content of " + relative);
    const std::string path = home + "/" + relative;
    // The look must follow the write, since it examines the path as it is now. `bytes` is only the
    // step's claimed size: "content of cache" is 16 bytes, yet the step says 10.
    return {path, bytes, ScannedPath::look(home, path).value()};
  }
  // The same, removed by its tool.
  RemovalStep byTool(const std::string &relative) {
    RemovalStep step = item(relative);
    // The last argument but one names the item relative to its parent: for envs/old it is "./old".
    // The runner below takes it from index 3, so the order of the arguments matters. The program
    // path is never started here.
    step.tool = ActionPlan{"conda.envRemove",
                           "/opt/tools/conda",
                           {"env", "remove", "-p", "./" + lastPathComponent(step.path), "--yes"},
                           ActionPlan::Fallback::trash,
                           true,
                           LocalizedText::english("Removes the conda environment.")};
    return step;
  }

  // Does what the real tool does with the place it is given, relative to the folder held; a
  // place named "fails" makes it end with status 1 and remove nothing, one named "stopped" is
  // stopped by the cancel before it removed anything.
  ToolRunner tools() {
    // The runner keeps `this`, so the `Home` must outlive it.
    ToolRunner runner;
    runner.run =
        [this](const ActionPlan &plan, double, const HeldFolder *folder,
               const CancelTest &) -> Expected<ActionRunner::Output, ActionRunner::RunError> {
      // Drops the leading "./", so "./old" becomes "old".
      const std::string place = plan.arguments.at(3).substr(2);
      // Noted before the outcome is chosen, so a failing or stopped tool counts as run too, and a
      // cancel that watches `ran` is already true when the tool returns.
      ran.push_back(place);
      if (place == "fails")
        return ActionRunner::Output{1, "no such environment"};
      // An error instead of an `Output`, because a stopped tool has no exit status of its own to
      // report.
      if (place == "stopped") // as the runner ends a tool once the removal is cancelled
        return ActionRunner::RunError(
            ActionRunner::Failure{ActionRunner::Failure::Kind::stopped, plan.commandLine(), 0});
      // Deletes through the folder held by descriptor, joined with the relative place, and not
      // through the absolute path of the step.
      fs::remove_all(*pathOfDescriptor(folder->fd.get()) + "/" + place);
      return ActionRunner::Output{0, ""};
    };
    return runner;
  }

  bool inTrash(const RemovalReport &report, const std::string &path) const {
    // False when the run left no Trash batch; otherwise the item is matched by the path it had
    // before the move.
    return report.batch && std::any_of(report.batch->items.begin(), report.batch->items.end(),
                                       [&](const auto &item) { return item.original == path; });
  }
};

// One row of the table; `name` also becomes part of the test's name, so it must be unique and hold
// no spaces or punctuation.
struct Case {
  const char *name;
  // Lays the items out; gives the steps, the options and the cancel.
  std::function<std::vector<RemovalStep>(Home &, RemovalOptions &, CancelTest &)> plan;
  std::function<void(Home &, const RemovalReport &)> check;
};

const std::vector<Case> &cases() {
  static const std::vector<Case> table = {
      {"APlainMove",
       [](Home &h, RemovalOptions &, CancelTest &) {
         return std::vector<RemovalStep>{h.item("cache")};
       },
       [](Home &h, const RemovalReport &report) {
         EXPECT_TRUE(h.inTrash(report, h.home + "/cache"));
         EXPECT_FALSE(pathExists(h.home + "/cache"));
         EXPECT_EQ(report.gone, std::vector<std::string>{h.home + "/cache"});
         EXPECT_EQ(report.failed(), 0);
       }},
      {"AnExcludedItemIsSkippedWithItsReason",
       [](Home &h, RemovalOptions &, CancelTest &) {
         // One item for each road, a move and a tool, as the exclusion has to stop both.
         return std::vector<RemovalStep>{h.item("excluded/cache"), h.byTool("excluded/env")};
       },
       [](Home &h, const RemovalReport &report) {
         ASSERT_EQ(report.skipped.size(), 2u);
         for (const RemovalReport::Skipped &skipped : report.skipped) {
           EXPECT_TRUE(skipped.excluded);
           EXPECT_EQ(skipped.reason, "it lies in a folder excluded in Settings");
         }
         EXPECT_FALSE(report.batch);
         EXPECT_TRUE(h.ran.empty()) << "its tool never runs";
         EXPECT_TRUE(pathExists(h.home + "/excluded/cache/data.bin"));
         EXPECT_TRUE(pathExists(h.home + "/excluded/env/data.bin"));
         EXPECT_EQ(report.failed(), 0);
       }},
      {"AToolStepThenAMove",
       [](Home &h, RemovalOptions &, CancelTest &) {
         // The move is listed before the tool; the check expects the same order in `gone` and in
         // the journal.
         return std::vector<RemovalStep>{h.item("cache"), h.byTool("envs/old")};
       },
       [](Home &h, const RemovalReport &report) {
         ASSERT_EQ(report.tools.size(), 1u);
         EXPECT_TRUE(report.tools[0].command.succeeded);
         // The size comes from the step's default of 10, not from what the tool deleted.
         EXPECT_EQ(report.tools[0].command.bytes, 10u);
         EXPECT_EQ(report.freedByTools(), 10u);
         EXPECT_TRUE(h.inTrash(report, h.home + "/cache"));
         EXPECT_EQ(report.gone,
                   (std::vector<std::string>{h.home + "/cache", h.home + "/envs/old"}));
         // The tool's record follows the Trash batch.
         const auto batches = h.journal.batches();
         ASSERT_EQ(batches.size(), 2u);
         EXPECT_FALSE(batches[0].commands);
         EXPECT_TRUE(batches[1].commands);
       }},
      {"AStepWhoseRoadChangedSinceTheLookIsRefused",
       [](Home &h, RemovalOptions &, CancelTest &) {
         // Looked at first, so that the step carries the road as it was before the folders are
         // swapped.
         const RemovalStep looked = h.item("code/node_modules");
         bltest::writeFile(h.home + "/elsewhere/node_modules/data.bin", "not the item");
         // The real folder has to leave its name before the link can take it. Afterwards
         // home/code/node_modules still resolves, but to the item under elsewhere.
         fs::rename(h.home + "/code", h.home + "/code.moved");
         fs::create_directory_symlink(h.home + "/elsewhere", h.home + "/code");
         return std::vector<RemovalStep>{looked};
       },
       [](Home &h, const RemovalReport &report) {
         EXPECT_FALSE(report.batch);
         ASSERT_EQ(report.moveFailures.size(), 1u);
         EXPECT_TRUE(report.moveFailures[0].changedSinceLook);
         // Neither folder may be touched: not the one the path now reaches, nor the one that was
         // looked at.
         EXPECT_TRUE(pathExists(h.home + "/elsewhere/node_modules/data.bin"));
         EXPECT_TRUE(pathExists(h.home + "/code.moved/node_modules/data.bin"));
       }},
      {"ACancelBetweenStepsRecordsWhatRan",
       [](Home &h, RemovalOptions &, CancelTest &cancel) {
         // False until the first tool has run, then true. The test body owns both `h` and
         // `cancel`, so the reference stays valid for the whole run.
         cancel = [&h] { return !h.ran.empty(); };
         return std::vector<RemovalStep>{h.byTool("envs/first"), h.byTool("envs/second"),
                                         h.item("cache")};
       },
       [](Home &h, const RemovalReport &report) {
         EXPECT_TRUE(report.stopped);
         EXPECT_EQ(h.ran, std::vector<std::string>{"first"});
         // The move was planned after both tools, yet it is dropped as well, so no Trash batch
         // exists and the journal holds only the record of the first tool.
         EXPECT_FALSE(report.batch);
         EXPECT_TRUE(pathExists(h.home + "/envs/second/data.bin"));
         EXPECT_TRUE(pathExists(h.home + "/cache/data.bin"));
         const auto batches = h.journal.batches();
         ASSERT_EQ(batches.size(), 1u);
         ASSERT_TRUE(batches[0].commands);
         EXPECT_EQ(batches[0].commands->at(0).path, h.home + "/envs/first");
       }},
      {"ALastToolStoppedByTheCancelStopsTheRemoval",
       [](Home &h, RemovalOptions &, CancelTest &cancel) {
         // Turns true during the only step, as the runner notes "stopped" before it returns. No
         // later step is left at which the cancel could be noticed.
         cancel = [&h] { return !h.ran.empty(); };
         return std::vector<RemovalStep>{h.byTool("envs/stopped")};
       },
       [](Home &h, const RemovalReport &report) {
         EXPECT_TRUE(report.stopped) << "the report says what the tool's record says";
         ASSERT_EQ(report.stoppedTools().size(), 1u);
         EXPECT_EQ(report.stoppedTools()[0].path, h.home + "/envs/stopped");
         EXPECT_TRUE(pathExists(h.home + "/envs/stopped/data.bin"));
       }},
      {"AToolThatFailsIsReportedAndItsItemStays",
       [](Home &h, RemovalOptions &, CancelTest &) {
         return std::vector<RemovalStep>{h.byTool("envs/fails")};
       },
       [](Home &h, const RemovalReport &report) {
         ASSERT_EQ(report.tools.size(), 1u);
         EXPECT_FALSE(report.tools[0].command.succeeded);
         EXPECT_EQ(report.failureReasons(),
                   std::vector<std::string>{"its tool ended with status 1"});
         EXPECT_TRUE(pathExists(h.home + "/envs/fails/data.bin"));
         EXPECT_TRUE(report.gone.empty());
       }},
      {"AnUninstallLeftoverInsideAnExcludedFolderIsSkipped",
       [](Home &h, RemovalOptions &options, CancelTest &) {
         // With this option a skipped leftover in the middle must still not keep the third item
         // from being moved.
         options.stopIfFirstFails = true;
         return std::vector<RemovalStep>{h.item("Applications/Frob"),
                                         h.item("excluded/.config/frob"), h.item(".cache/frob")};
       },
       [](Home &h, const RemovalReport &report) {
         EXPECT_TRUE(h.inTrash(report, h.home + "/Applications/Frob"));
         EXPECT_TRUE(h.inTrash(report, h.home + "/.cache/frob"));
         ASSERT_EQ(report.skipped.size(), 1u);
         EXPECT_EQ(report.skipped[0].path, h.home + "/excluded/.config/frob");
         EXPECT_TRUE(report.skipped[0].excluded);
         EXPECT_TRUE(pathExists(h.home + "/excluded/.config/frob/data.bin"));
         // A skip is reported apart from the failures.
         EXPECT_TRUE(report.moveFailures.empty());
       }},
  };
  return table;
}

class RemovalRunTest : public ::testing::TestWithParam<Case> {};

// GoogleTest finds this by argument-dependent lookup, so it has to share the namespace of `Case`;
// failures then show the name instead of raw bytes.
void PrintTo(const Case &c, std::ostream *out) { *out << c.name; }

} // namespace

// The one removal road over a temporary home, with a stand-in for the tools: each step goes its
// planned way, the guard answering at the act, and the report says what happened to each.
TEST_P(RemovalRunTest, EachStepGoesItsWayAndIsReported) {
  Home h;
  RemovalOptions options;
  CancelTest cancel;
  // Runs before the removal because it may still change `options` and `cancel`, which it gets by
  // reference.
  const std::vector<RemovalStep> steps = GetParam().plan(h, options, cancel);
  std::vector<RemovalProgress> heard;
  const RemovalReport report = runRemoval(
      h.date, steps, h.journal, h.guard, h.tools(), cancel,
      [&](const RemovalProgress &progress) { heard.push_back(progress); }, options);
  GetParam().check(h, report);
  // Holds for each case, even where everything is skipped or refused: progress is told at least
  // once.
  EXPECT_FALSE(heard.empty());
  // Every record of the run, its Trash batch and its tools', is dated by the caller.
  for (const OperationJournal::Batch &batch : h.journal.batches())
    EXPECT_EQ(batch.date, h.date);
}

INSTANTIATE_TEST_SUITE_P(Steps, RemovalRunTest, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case> &info) {
                           // Gives names such as
                           // Steps/RemovalRunTest.EachStepGoesItsWayAndIsReported/APlainMove, by
                           // which one case can be filtered.
                           return std::string(info.param.name);
                         });
