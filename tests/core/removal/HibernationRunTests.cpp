#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "HibernationRecord.h"
#include "HibernationRun.h"
#include "OperationJournal.h"
#include "RemovalGuard.h"
#include "ScannedPath.h"
#include "TrashMover.h"
#include "platform/FileSystem.h"
#include "support/TempDir.h"

using namespace baylark;

namespace {

// A temporary home with its own Trash, journal and guard, holding proj/ with a requirements.txt
// and the pip its venv would hold; the restore tools stand in bin/.
struct Project {
  bltest::TempDir dir;
  std::string home = dir / "home";
  std::string project = home + "/proj";
  std::string bin = dir / "bin";
  std::string trash = home + "/.local/share/Trash";
  OperationJournal journal{dir / "journal.json",
                           std::make_shared<FreedesktopTrash>(trash, ::getuid())};
  RemovalGuard guard = [&] {
    RemovalGuard made(home, nullptr);
    made.knowTrash(trash, ::getuid());
    return made;
  }();
  std::vector<std::string> ran;      // the commands the stand-in runner was given, in order
  std::map<std::string, int> status; // a tool's exit status; 0 when unnamed
  bool stopAfterFirst = false;

  Project() {
    bltest::makeDirs(project + "/.venv/bin");
    bltest::writeFile(project + "/requirements.txt", "six\n");
    for (const std::string &tool : {bin + "/npm", bin + "/python3", project + "/.venv/bin/pip"}) {
      bltest::writeFile(tool, "#!/bin/sh\n");
      ::chmod(tool.c_str(), 0755);
    }
  }

  std::string recordFile() const {
    return project + "/" + std::string(HibernationRecord::fileName);
  }

  // A hibernated proj/ whose node_modules and .venv are to be rebuilt, looked at now.
  WakePlan asleep() {
    const HibernationRecord record(1797000000, {{"node_modules", ArtefactKind::nodeModules, 3},
                                                {".venv", ArtefactKind::pythonVenv, 1}});
    EXPECT_EQ(record.save(project), 0);
    return WakePlan{project,
                    ScannedPath::look(home, project).value(),
                    record,
                    home,
                    1797000100,
                    [this](const std::string &name, const std::string &) {
                      return std::optional<std::string>(bin + "/" + name);
                    }};
  }

  // The plan that hibernates proj/'s node_modules and .venv, looked at now.
  HibernationPlan hibernation() const {
    HibernationPlan plan;
    for (const auto &[folder, kind] : {std::pair{"node_modules", ArtefactKind::nodeModules},
                                       std::pair{".venv", ArtefactKind::pythonVenv}}) {
      const std::string path = project + "/" + folder;
      plan.folders.push_back({path, 10, ScannedPath::look(home, path).value()});
      plan.entries.push_back({folder, kind, 10});
    }
    plan.project = ScannedPath::look(home, project).value();
    plan.date = 1797000000;
    return plan;
  }
  // proj/ hibernated for real: its node_modules and its .venv, holding the user's own package,
  // moved to the Trash by the journal, and its record written.
  void hibernate() {
    bltest::makeDirs(project + "/node_modules/x");
    bltest::writeFile(project + "/.venv/lib/site-packages/mine.py", "the user's own\n");
    const HibernationReport report = runHibernation(hibernation(), journal, guard, {}, {}, {});
    ASSERT_TRUE(report.trash.batch);
    ASSERT_EQ(report.trash.batch->items.size(), 2u);
    ASSERT_FALSE(pathExists(project + "/.venv"));
  }
  // Where the Trash holds the copy moved from proj/'s `folder`.
  std::string trashed(const std::string &folder) const {
    for (const OperationJournal::Batch &batch : journal.batches())
      for (const OperationJournal::Item &item : batch.items)
        if (item.original == project + "/" + folder)
          return item.trashed;
    return {};
  }

  // Records each command and ends with its tool's status, in the folder held.
  ToolRunner tools(const std::function<void()> &afterEach) {
    ToolRunner runner;
    runner.timeoutSeconds = 900;
    runner.run = [this, afterEach](
                     const ActionPlan &plan, double, const HeldFolder *folder,
                     const CancelTest &) -> Expected<ActionRunner::Output, ActionRunner::RunError> {
      EXPECT_TRUE(folder && folder->path == project);
      ran.push_back(plan.commandLine());
      afterEach();
      return ActionRunner::Output{status[lastPathComponent(*plan.executable)], ""};
    };
    return runner;
  }
};

struct WakeCase {
  const char *name;
  std::function<void(Project &)> before; // after the look, before the run
  std::function<void(Project &, const WakeReport &)> check;
};

const std::vector<WakeCase> &wakeCases() {
  static const std::vector<WakeCase> table = {
      {"EveryStepEndsWellAndTheRecordGoes", [](Project &) {},
       [](Project &p, const WakeReport &report) {
         EXPECT_TRUE(report.awake());
         EXPECT_EQ(p.ran.size(), 3u);
         EXPECT_FALSE(pathExists(p.recordFile()));
       }},
      {"AFailedStepLeavesItAndTheRestToTheUser", [](Project &p) { p.status["python3"] = 1; },
       [](Project &p, const WakeReport &report) {
         EXPECT_FALSE(report.awake());
         EXPECT_FALSE(report.stopped);
         EXPECT_EQ(p.ran, (std::vector<std::string>{"npm install", "python3 -m venv .venv"}));
         const std::vector<std::string> rest{"python3 -m venv .venv",
                                             ".venv/bin/pip install -r requirements.txt"};
         EXPECT_EQ(report.manual, rest);
         const auto record = HibernationRecord::load(p.project);
         ASSERT_TRUE(record && record->wake);
         EXPECT_EQ(record->wake->commands, rest) << "the record says what is still to run";
         EXPECT_EQ(record->wake->started, 1797000100);
       }},
      {"AChangedFolderRunsNothing",
       [](Project &p) {
         ASSERT_EQ(std::rename(p.project.c_str(), (p.project + "-was").c_str()), 0);
         bltest::makeDirs(p.project);
         bltest::writeFile(p.recordFile(), "not the project's");
       },
       [](Project &p, const WakeReport &report) {
         EXPECT_FALSE(report.changed.empty());
         EXPECT_TRUE(p.ran.empty());
         EXPECT_EQ(bltest::readFile(p.recordFile()), "not the project's");
         const auto record = HibernationRecord::load(p.project + "-was");
         ASSERT_TRUE(record);
         EXPECT_FALSE(record->wake) << "nothing began";
       }},
      // The user's own folder comes back from the Trash to its place (an environment no lock
      // file names the packages of, which no tool could make again as it was); only a folder no
      // longer in the Trash is rebuilt by its steps.
      {"FoldersStillInTheTrashComeBackAndOnlyTheRestIsRebuilt",
       [](Project &p) {
         ASSERT_NO_FATAL_FAILURE(p.hibernate());
         bltest::removeTree(p.trashed("node_modules")); // the Trash was emptied of it
       },
       [](Project &p, const WakeReport &report) {
         EXPECT_TRUE(report.awake());
         EXPECT_EQ(report.putBack, std::vector<std::string>{".venv"});
         EXPECT_EQ(report.goneFromTrash, std::vector<std::string>{"node_modules"});
         EXPECT_EQ(p.ran, std::vector<std::string>{"npm install"});
         EXPECT_EQ(bltest::readFile(p.project + "/.venv/lib/site-packages/mine.py"),
                   "the user's own\n");
         EXPECT_FALSE(pathExists(p.project + "/.venv (restored)"));
         EXPECT_FALSE(pathExists(p.recordFile()));
         const auto batch = p.journal.lastUndoableBatch();
         ASSERT_TRUE(batch) << "node_modules left the Trash without the journal";
         EXPECT_EQ(batch->unrestoredItems().size(), 1u);
         EXPECT_EQ(batch->unrestoredItems()[0].original, p.project + "/node_modules");
       }},
      // A folder made since at a place stands: nothing comes back beside it, its steps run.
      {"AFolderMadeSinceIsLeftToItsStepsNeverPutBeside",
       [](Project &p) {
         ASSERT_NO_FATAL_FAILURE(p.hibernate());
         const std::string pip = p.project + "/.venv/bin/pip";
         bltest::writeFile(pip, "#!/bin/sh\n");
         ::chmod(pip.c_str(), 0755);
       },
       [](Project &p, const WakeReport &report) {
         EXPECT_TRUE(report.awake());
         EXPECT_EQ(report.putBack, std::vector<std::string>{"node_modules"});
         EXPECT_EQ(p.ran, (std::vector<std::string>{"python3 -m venv .venv",
                                                    "pip install -r requirements.txt"}));
         EXPECT_FALSE(pathExists(p.project + "/.venv (restored)"));
         EXPECT_TRUE(pathExists(p.project + "/node_modules/x"));
       }},
      // A copy the Trash holds that cannot come back (another folder took its name there) is
      // neither rebuilt over nor brought back beside: the record keeps it, the report says why.
      {"ACopyThatCannotComeBackIsKeptInTheRecordNotRebuilt",
       [](Project &p) {
         ASSERT_NO_FATAL_FAILURE(p.hibernate());
         const std::string copy = p.trashed(".venv");
         ASSERT_EQ(std::rename(copy.c_str(), (copy + "-aside").c_str()), 0);
         bltest::makeDirs(copy);
       },
       [](Project &p, const WakeReport &report) {
         EXPECT_FALSE(report.awake());
         EXPECT_EQ(report.putBack, std::vector<std::string>{"node_modules"});
         ASSERT_EQ(report.notPutBack.size(), 1u);
         EXPECT_EQ(report.notPutBack[0].first, ".venv");
         EXPECT_FALSE(report.notPutBack[0].second.empty());
         EXPECT_TRUE(p.ran.empty()) << "nothing is rebuilt where the user's copy is to come back";
         EXPECT_FALSE(pathExists(p.project + "/.venv"));
         const auto record = HibernationRecord::load(p.project);
         ASSERT_TRUE(record);
         ASSERT_EQ(record->entries.size(), 1u);
         EXPECT_EQ(record->entries[0].folder, ".venv");
         EXPECT_FALSE(record->wake);
       }},
      {"AStopAfterTheFirstStepLeavesTheRestToTheUser", [](Project &p) { p.stopAfterFirst = true; },
       [](Project &p, const WakeReport &report) {
         EXPECT_TRUE(report.stopped);
         EXPECT_EQ(p.ran, std::vector<std::string>{"npm install"});
         const std::vector<std::string> rest{"python3 -m venv .venv",
                                             ".venv/bin/pip install -r requirements.txt"};
         EXPECT_EQ(report.manual, rest);
         const auto record = HibernationRecord::load(p.project);
         ASSERT_TRUE(record && record->wake);
         EXPECT_EQ(record->wake->commands, rest);
       }},
  };
  return table;
}

void PrintTo(const WakeCase &row, std::ostream *out) { *out << row.name; }

class WakeRun : public testing::TestWithParam<WakeCase> {};

TEST_P(WakeRun, Case) {
  Project p;
  const WakePlan plan = p.asleep();
  GetParam().before(p);
  bool stop = false;
  const CancelTest cancelled = [&] { return stop; };
  std::vector<size_t> told;
  const WakeReport report =
      runWake(plan, p.journal, p.guard, p.tools([&] { stop = p.stopAfterFirst; }), cancelled,
              [&](const WakeProgress &now) { told.push_back(now.step); });
  GetParam().check(p, report);
  // Each step is told as it begins, in order.
  for (size_t i = 0; i < told.size(); ++i)
    EXPECT_EQ(told[i], i);
  EXPECT_EQ(told.size(), p.ran.size()) << "each step that began, and no other";
}

INSTANTIATE_TEST_SUITE_P(, WakeRun, testing::ValuesIn(wakeCases()),
                         [](const auto &info) { return std::string(info.param.name); });

struct HibernationCase {
  const char *name;
  std::function<void(Project &)> before;
  std::function<void(Project &, const HibernationReport &)> check;
};

const std::vector<HibernationCase> &hibernationCases() {
  static const std::vector<HibernationCase> table = {
      {"TheRecordNamesWhatMoved", [](Project &) {},
       [](Project &p, const HibernationReport &report) {
         ASSERT_TRUE(report.trash.batch);
         EXPECT_EQ(report.trash.batch->items.size(), 2u);
         EXPECT_EQ(report.recordError, 0);
         const auto record = HibernationRecord::load(p.project);
         ASSERT_TRUE(record);
         EXPECT_EQ(record, report.record);
         EXPECT_EQ(record->date, 1797000000);
         EXPECT_EQ(record->entries.size(), 2u);
         EXPECT_FALSE(pathExists(p.project + "/node_modules"));
       }},
      {"ARecordThatCannotBeWrittenUndoesTheBatch",
       [](Project &p) { bltest::makeDirs(p.recordFile() + "/in-the-way"); },
       [](Project &p, const HibernationReport &report) {
         EXPECT_NE(report.recordError, 0);
         ASSERT_TRUE(report.putBack);
         EXPECT_TRUE(report.putBack->undone);
         EXPECT_TRUE(report.putBackFailures.empty());
         EXPECT_TRUE(pathExists(p.project + "/node_modules/x"));
         EXPECT_TRUE(pathExists(p.project + "/.venv/bin/pip"));
       }},
  };
  return table;
}

void PrintTo(const HibernationCase &row, std::ostream *out) { *out << row.name; }

class HibernationRun : public testing::TestWithParam<HibernationCase> {};

TEST_P(HibernationRun, Case) {
  Project p;
  bltest::makeDirs(p.project + "/node_modules/x");
  const HibernationPlan plan = p.hibernation();
  GetParam().before(p);
  GetParam().check(p, runHibernation(plan, p.journal, p.guard, {}, {}, {}));
}

INSTANTIATE_TEST_SUITE_P(, HibernationRun, testing::ValuesIn(hibernationCases()),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
