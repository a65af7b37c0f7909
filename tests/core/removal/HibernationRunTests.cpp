#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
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
#include "support/RestoreTools.h"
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
  bltest::RestoreTools restoreTools{home};
  bool stopAfterFirst = false;
  bool stopAtOnce = false; // the wake is stopped (a quit) before it begins
  // The tool a quit stops inside, once it has made part of its folder.
  std::string stopInside;
  // The record as a kill -9 inside `stopInside` would have left it.
  std::string recordAtTheKill;
  // The plan a row wakes by, when not the one asleep() made (a project moved since).
  std::optional<WakePlan> replanned;

  Project() {
    bltest::makeDirs(project + "/.venv/bin");
    bltest::writeFile(project + "/requirements.txt", "six\n");
    for (const std::string &tool :
         {bin + "/npm", bin + "/python3", bin + "/poetry", project + "/.venv/bin/pip"}) {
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
    bltest::removeTree(project + "/.venv"); // asleep: its environment went with it
    return planFor(project, record);
  }
  // The wake of the project at `folder`, under `record`, looked at now.
  WakePlan planFor(const std::string &folder, const HibernationRecord &record) {
    return WakePlan{folder,
                    ScannedPath::look(home, folder).value(),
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
    bltest::writeFile(project + "/node_modules/x/patched.js", "the user's patch\n");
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

  // Wakes the project as it is now (its record as it stands), with the recording tools: the
  // first wake of a row that wakes twice.
  WakeReport wakeNow(const CancelTest &cancelled = {}) {
    const auto record = HibernationRecord::load(project);
    EXPECT_TRUE(record);
    return runWake(planFor(project, *record), journal, guard, tools([] {}), cancelled, {});
  }

  // Records each command and ends with its tool's status, in the folder held. A tool that ends
  // well does to the folder what the real one does (bltest::RestoreTools); one stopped inside
  // leaves part of its folder made.
  ToolRunner tools(const std::function<void()> &afterEach) {
    ToolRunner runner;
    runner.timeoutSeconds = 900;
    runner.run = [this, afterEach](
                     const ActionPlan &plan, double, const HeldFolder *folder,
                     const CancelTest &) -> Expected<ActionRunner::Output, ActionRunner::RunError> {
      EXPECT_TRUE(folder && folder->path == (replanned ? replanned->path : project));
      ran.push_back(plan.summary.resolve({"en"})); // the step's command line as the user reads it
      const std::string tool = lastPathComponent(*plan.executable);
      if (tool == stopInside && folder) {
        recordAtTheKill =
            bltest::readFile(folder->path + "/" + std::string(HibernationRecord::fileName));
        partly(tool, folder->path);
        afterEach();
        return ActionRunner::RunError(
            ActionRunner::Failure{ActionRunner::Failure::Kind::stopped, plan.commandLine()});
      }
      int ended = status[tool];
      if (ended == 0 && folder)
        ended = restoreTools.run(tool, plan.arguments,
                                 plan.environment.value_or(std::map<std::string, std::string>{}),
                                 folder->path);
      afterEach();
      return ActionRunner::Output{ended, ""};
    };
    return runner;
  }
  // What a tool stopped inside leaves: npm a node_modules its postinstall never finished, python3
  // an environment without its pip, pip nothing of the requirements.
  static void partly(const std::string &tool, const std::string &in) {
    if (tool == "npm")
      bltest::makeDirs(in + "/node_modules/half-installed");
    if (tool == "python3")
      bltest::writeFile(in + "/.venv/pyvenv.cfg", "home = /usr/bin (the wake's, half)\n");
  }
};

struct WakeCase {
  const char *name;
  std::function<void(Project &)> before; // after the look, before the run
  std::function<void(Project &, const WakeReport &)> check;
};

// The user's own `folder` (node_modules or .venv) standing at its place at the wake, holding a
// file of theirs, in a project whose lock file makes the wake's npm "npm ci": put back by hand (a
// plain rename out of the Trash, its Trash record removed) or made since by hand. No step runs,
// the user's file is whole, the project is awake, the other folder comes back from the Trash,
// and the report says whether the hibernated copy stayed in the Trash.
std::vector<WakeCase> standingByHand() {
  std::vector<WakeCase> rows;
  for (const std::string folder : {"node_modules", ".venv"})
    for (const bool putBackByHand : {true, false}) {
      const std::string mine = folder + (folder == ".venv" ? "/pyvenv.cfg" : "/x/patched.js");
      const std::string other = folder == ".venv" ? "node_modules" : ".venv";
      static std::deque<std::string> names; // the rows' names live as long as the table
      names.push_back(std::string(folder == ".venv" ? "Venv" : "NodeModules") +
                      (putBackByHand ? "PutBackByHandIsBackAndNothingRunsOverIt"
                                     : "MadeSinceByHandIsBackAndNothingRunsOverIt"));
      rows.push_back(
          {names.back().c_str(),
           [=](Project &p) {
             bltest::writeFile(p.project + "/package-lock.json", "{}\n");
             ASSERT_NO_FATAL_FAILURE(p.hibernate());
             if (putBackByHand) {
               const std::string copy = p.trashed(folder);
               ASSERT_EQ(std::rename(copy.c_str(), (p.project + "/" + folder).c_str()), 0);
               ASSERT_EQ(::unlink(FreedesktopTrash::recordPathOf(copy).c_str()), 0);
             }
             bltest::writeFile(p.project + "/" + mine, "the user's own, changed by hand\n");
           },
           [=](Project &p, const WakeReport &report) {
             EXPECT_TRUE(report.awake());
             EXPECT_TRUE(p.ran.empty()) << p.ran.front();
             EXPECT_EQ(bltest::readFile(p.project + "/" + mine),
                       "the user's own, changed by hand\n");
             EXPECT_EQ(report.alreadyThere, std::vector<std::string>{folder});
             EXPECT_EQ(report.putBack, std::vector<std::string>{other});
             EXPECT_EQ(report.keptInTrash, putBackByHand ? std::vector<std::string>{}
                                                         : std::vector<std::string>{folder});
             EXPECT_EQ(pathExists(p.trashed(folder)), !putBackByHand);
             EXPECT_FALSE(pathExists(p.project + "/" + folder + " (restored)"));
             EXPECT_FALSE(pathExists(p.recordFile()));
           }});
    }
  return rows;
}

// A wake that did not finish, then a second one: npm ci failed offline (node_modules left empty),
// a quit inside python3 -m venv (an environment without its pip) or inside pip (without the
// requirements), or a kill -9 inside npm ci's postinstall (the record as marked before the step).
// The folder the first wake began is its own, not the user's: the second runs what the first
// left over it, and only then calls the project awake.
std::vector<WakeCase> secondWakes() {
  struct Row {
    const char *name;
    const char *gone;                     // the folder the Trash was emptied of
    std::function<void(Project &)> first; // how the first wake goes wrong
    std::vector<std::string> left, runs;  // what the record says is left; what the second runs
    std::string made;                     // what stands once awake
  };
  const std::string pip = ".venv/bin/pip install -r requirements.txt";
  const std::vector<Row> rows = {
      {"AFailedStepThenOnlineRunsItAgainOverItsOwnFolder",
       "node_modules",
       [](Project &p) { p.restoreTools.offline = true; },
       {"npm ci"},
       {"npm ci"},
       "node_modules/.bin"},
      {"AQuitInsideTheVenvStepThenMakesTheWholeEnvironment",
       ".venv",
       [](Project &p) { p.stopInside = "python3"; },
       {"python3 -m venv .venv", pip},
       {"python3 -m venv .venv", pip},
       ".venv/lib/site-packages/six.py"},
      {"AQuitInsidePipThenRunsOnlyPip",
       ".venv",
       [](Project &p) { p.stopInside = "pip"; },
       {pip},
       {pip},
       ".venv/lib/site-packages/six.py"},
      {"AKillInsideNpmCiThenRunsItAgain",
       "node_modules",
       [](Project &p) { p.stopInside = "npm"; },
       {"npm ci"},
       {"npm ci"},
       "node_modules/.bin"},
  };
  std::vector<WakeCase> cases;
  for (const Row &row : rows)
    cases.push_back(
        {row.name,
         [row](Project &p) {
           bltest::writeFile(p.project + "/package-lock.json", "{}\n");
           ASSERT_NO_FATAL_FAILURE(p.hibernate());
           bltest::removeTree(p.trashed(row.gone));
           row.first(p);
           const WakeReport first = p.wakeNow();
           EXPECT_FALSE(first.awake());
           ASSERT_TRUE(pathExists(p.project + "/" + row.gone)) << "the first wake began it";
           if (std::string(row.name).find("Kill") != std::string::npos)
             bltest::writeFile(p.recordFile(), p.recordAtTheKill); // as the kill left it
           const auto record = HibernationRecord::load(p.project);
           ASSERT_TRUE(record && record->wake);
           EXPECT_EQ(record->wake->commands, row.left);
           p.restoreTools.offline = false;
           p.stopInside.clear();
           p.ran.clear();
           p.replanned = p.planFor(p.project, *record);
         },
         [row](Project &p, const WakeReport &report) {
           EXPECT_TRUE(report.awake());
           EXPECT_EQ(p.ran, row.runs);
           EXPECT_EQ(report.resumed, std::vector<std::string>{row.gone});
           EXPECT_EQ(std::count(report.alreadyThere.begin(), report.alreadyThere.end(), row.gone),
                     0)
               << "its own folder is not the user's";
           EXPECT_TRUE(pathExists(p.project + "/" + row.made));
           EXPECT_FALSE(pathExists(p.recordFile()));
         }});
  return cases;
}

// The Trash holds something at the copy's name that its put-back refuses: its Trash record names
// another place, it has none, or a link stands there. The look asks what the put-back asks, so
// the wake never promises it: it says why and rebuilds the environment, touching nothing there.
std::vector<WakeCase> refusedCopies() {
  struct Row {
    const char *name;
    std::function<void(const std::string &copy)> spoil;
    const char *why;
  };
  const std::vector<Row> rows = {
      {"ATrashRecordNamingAnotherPlaceIsRebuiltInstead",
       [](const std::string &copy) {
         bltest::writeFile(
             FreedesktopTrash::recordPathOf(copy),
             "[Trash Info]\nPath=/somewhere/else\nDeletionDate=2026-01-01T00:00:00\n");
       },
       "its Trash record names another place"},
      {"AMissingTrashRecordIsRebuiltInstead",
       [](const std::string &copy) {
         ASSERT_EQ(::unlink(FreedesktopTrash::recordPathOf(copy).c_str()), 0);
       },
       "it has no Trash record"},
      {"ALinkAtTheCopysPlaceIsRebuiltInstead",
       [](const std::string &copy) {
         ASSERT_EQ(std::rename(copy.c_str(), (copy + "-moved").c_str()), 0);
         ASSERT_EQ(::symlink((copy + "-moved").c_str(), copy.c_str()), 0);
       },
       "the item moved is no longer in the Trash"},
  };
  std::vector<WakeCase> cases;
  for (const Row &row : rows)
    cases.push_back(
        {row.name,
         [row](Project &p) {
           ASSERT_NO_FATAL_FAILURE(p.hibernate());
           row.spoil(p.trashed(".venv"));
         },
         [row](Project &p, const WakeReport &report) {
           EXPECT_TRUE(report.awake());
           EXPECT_EQ(report.putBack, std::vector<std::string>{"node_modules"});
           EXPECT_EQ(report.cannotComeBack,
                     (std::vector<std::pair<std::string, std::string>>{{".venv", row.why}}));
           EXPECT_EQ(p.ran,
                     (std::vector<std::string>{"python3 -m venv .venv",
                                               ".venv/bin/pip install -r requirements.txt"}));
           struct stat there {};
           EXPECT_EQ(::lstat(p.trashed(".venv").c_str(), &there), 0)
               << "the Trash's entry stays as it is";
           EXPECT_FALSE(pathExists(p.recordFile()));
         }});
  return cases;
}

// A wake marker the run cannot own: dated before the hibernation, or in a record that came with
// the folder (no batch of this journal moved its folders). The user's node_modules made since is
// theirs: nothing runs over it, whatever the marker says was left.
std::vector<WakeCase> strangeMarkers() {
  const auto check = [](Project &p, const WakeReport &report) {
    EXPECT_TRUE(report.awake());
    EXPECT_EQ(report.alreadyThere, std::vector<std::string>{"node_modules"});
    EXPECT_TRUE(report.resumed.empty());
    EXPECT_EQ(std::count(p.ran.begin(), p.ran.end(), "npm ci"), 0);
    EXPECT_EQ(bltest::readFile(p.project + "/node_modules/mine.js"), "the user's own\n");
  };
  const auto marked = [](Project &p, int64_t started) {
    auto record = HibernationRecord::load(p.project);
    ASSERT_TRUE(record);
    record->wake = HibernationRecord::Wake{started, {"npm ci"}};
    ASSERT_EQ(record->save(p.project), 0);
    p.replanned = p.planFor(p.project, *record);
  };
  return {
      {"AWakeMarkerDatedBeforeTheHibernationNeverMakesTheUsersFolderAWakes",
       [marked](Project &p) {
         bltest::writeFile(p.project + "/package-lock.json", "{}\n");
         ASSERT_NO_FATAL_FAILURE(p.hibernate());
         bltest::removeTree(p.trashed("node_modules"));
         bltest::writeFile(p.project + "/node_modules/mine.js", "the user's own\n");
         marked(p, 1797000000 - 60);
       },
       check},
      {"AWakeMarkerOfARecordThatCameWithTheFolderNeverMakesTheUsersFolderAWakes",
       [marked](Project &p) {
         bltest::writeFile(p.project + "/package-lock.json", "{}\n");
         bltest::writeFile(p.project + "/node_modules/mine.js", "the user's own\n");
         marked(p, 1797000050);
       },
       check},
  };
}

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
      // A folder made since at a place stands, whoever made it: nothing comes back beside it,
      // nothing runs over it, and the hibernated copy stays in the Trash.
      {"AFolderMadeSinceIsLeftAsItIsNeverPutBeside",
       [](Project &p) {
         ASSERT_NO_FATAL_FAILURE(p.hibernate());
         bltest::writeFile(p.project + "/.venv/pyvenv.cfg", "home = /opt/python3.12/bin\n");
       },
       [](Project &p, const WakeReport &report) {
         EXPECT_TRUE(report.awake());
         EXPECT_EQ(report.putBack, std::vector<std::string>{"node_modules"});
         EXPECT_EQ(report.alreadyThere, std::vector<std::string>{".venv"});
         EXPECT_EQ(report.keptInTrash, std::vector<std::string>{".venv"});
         EXPECT_TRUE(p.ran.empty());
         EXPECT_EQ(bltest::readFile(p.project + "/.venv/pyvenv.cfg"),
                   "home = /opt/python3.12/bin\n");
         EXPECT_FALSE(pathExists(p.project + "/.venv (restored)"));
         EXPECT_TRUE(pathExists(p.trashed(".venv") + "/lib/site-packages/mine.py"));
         EXPECT_TRUE(pathExists(p.project + "/node_modules/x"));
       }},
      // A copy the Trash holds that cannot come back (another folder took its name there, the
      // copy set aside) is never brought back beside nor waited for: the look asks what the
      // put-back asks, says why, and the environment is rebuilt; nothing in the Trash is touched.
      {"ACopyTheTrashNoLongerHoldsAsMovedIsRebuiltAndSaysWhy",
       [](Project &p) {
         ASSERT_NO_FATAL_FAILURE(p.hibernate());
         const std::string copy = p.trashed(".venv");
         ASSERT_EQ(std::rename(copy.c_str(), (copy + "-aside").c_str()), 0);
         bltest::makeDirs(copy);
       },
       [](Project &p, const WakeReport &report) {
         EXPECT_TRUE(report.awake());
         EXPECT_EQ(report.putBack, std::vector<std::string>{"node_modules"});
         ASSERT_EQ(report.cannotComeBack.size(), 1u);
         EXPECT_EQ(report.cannotComeBack[0].first, ".venv");
         EXPECT_FALSE(report.cannotComeBack[0].second.empty());
         EXPECT_TRUE(report.notPutBack.empty());
         EXPECT_EQ(p.ran, (std::vector<std::string>{"python3 -m venv .venv",
                                                    ".venv/bin/pip install -r requirements.txt"}));
         EXPECT_TRUE(pathExists(p.trashed(".venv") + "-aside/lib/site-packages/mine.py"));
         EXPECT_TRUE(pathExists(p.trashed(".venv")));
         EXPECT_FALSE(pathExists(p.recordFile()));
       }},
      // A copy of the hibernated project (cp -a while it sleeps, its record with it) is a copy:
      // while the project stands at its place, the copy's wake rebuilds its folders and never
      // takes the project's from the Trash; the project's own wake then puts them back, the
      // user's files whole.
      {"ACopyWokenFirstIsRebuiltAndTheProjectThenGetsItsOwnFolders",
       [](Project &p) {
         bltest::writeFile(p.project + "/package-lock.json", "{}\n");
         ASSERT_NO_FATAL_FAILURE(p.hibernate());
         const std::string copy = p.home + "/backup-proj";
         std::filesystem::copy(p.project, copy,
                               std::filesystem::copy_options::recursive |
                                   std::filesystem::copy_options::copy_symlinks);
         const auto record = HibernationRecord::load(copy);
         ASSERT_TRUE(record && record->batch);
         p.replanned = p.planFor(copy, *record);
       },
       [](Project &p, const WakeReport &report) {
         const std::string copy = p.home + "/backup-proj";
         EXPECT_TRUE(report.awake());
         EXPECT_TRUE(report.putBack.empty());
         const std::vector<std::string> rebuilt{"npm ci", "python3 -m venv .venv",
                                                ".venv/bin/pip install -r requirements.txt"};
         EXPECT_EQ(p.ran, rebuilt);
         EXPECT_EQ(report.leftInTrash, (std::vector<std::pair<std::string, std::string>>{
                                           {"node_modules", p.project}, {".venv", p.project}}));
         EXPECT_FALSE(pathExists(copy + "/node_modules/x/patched.js"));
         EXPECT_TRUE(pathExists(p.trashed("node_modules") + "/x/patched.js"));
         EXPECT_FALSE(pathExists(copy + "/" + std::string(HibernationRecord::fileName)));
         ASSERT_TRUE(pathExists(p.recordFile())) << "the project still sleeps";

         p.replanned.reset();
         const WakeReport own = p.wakeNow();
         EXPECT_TRUE(own.awake());
         EXPECT_EQ(own.putBack, (std::vector<std::string>{"node_modules", ".venv"}));
         EXPECT_EQ(p.ran, rebuilt) << "nothing more ran";
         EXPECT_EQ(bltest::readFile(p.project + "/node_modules/x/patched.js"),
                   "the user's patch\n");
         EXPECT_EQ(bltest::readFile(p.project + "/.venv/lib/site-packages/mine.py"),
                   "the user's own\n");
       }},
      // A workspace root: npm ci would clear every workspace's node_modules, which stand with
      // the user's files (one through a workspace that is a link out of the project). The step
      // is left to the user with why; nothing of theirs is touched, and the record keeps the
      // folder without a wake begun.
      {"AWorkspacesNodeModulesIsNeverClearedTheStepIsLeftToTheUser",
       [](Project &p) {
         bltest::writeFile(p.project + "/package.json",
                           "{\"workspaces\": [\"packages/*\", \"tools/b\"]}\n");
         bltest::writeFile(p.project + "/package-lock.json", "{}\n");
         bltest::writeFile(p.project + "/packages/a/node_modules/mine.js", "the user's\n");
         bltest::makeDirs(p.project + "/packages/c");
         bltest::writeFile(p.dir / "elsewhere/d-modules/mine.js", "the user's, linked\n");
         bltest::makeDirs(p.project + "/packages/d");
         ASSERT_EQ(::symlink((p.dir / "elsewhere/d-modules").c_str(),
                             (p.project + "/packages/d/node_modules").c_str()),
                   0);
         bltest::writeFile(p.dir / "elsewhere/b/node_modules/mine.js", "the user's too\n");
         bltest::makeDirs(p.project + "/tools");
         ASSERT_EQ(::symlink((p.dir / "elsewhere/b").c_str(), (p.project + "/tools/b").c_str()), 0);
         ASSERT_NO_FATAL_FAILURE(p.hibernate());
         bltest::removeTree(p.trashed("node_modules"));
       },
       [](Project &p, const WakeReport &report) {
         EXPECT_FALSE(report.awake());
         EXPECT_TRUE(p.ran.empty()) << p.ran.front();
         EXPECT_EQ(report.putBack, std::vector<std::string>{".venv"});
         EXPECT_EQ(report.manual, std::vector<std::string>{"npm ci"});
         ASSERT_EQ(report.leftToUser.size(), 1u);
         EXPECT_EQ(report.leftToUser[0].why,
                   "it would write over packages/a/node_modules, packages/d/node_modules and "
                   "tools/b/node_modules, which are already there");
         EXPECT_EQ(bltest::readFile(p.project + "/packages/a/node_modules/mine.js"),
                   "the user's\n");
         EXPECT_EQ(bltest::readFile(p.dir / "elsewhere/b/node_modules/mine.js"),
                   "the user's too\n");
         EXPECT_EQ(bltest::readFile(p.dir / "elsewhere/d-modules/mine.js"), "the user's, linked\n");
         const auto record = HibernationRecord::load(p.project);
         ASSERT_TRUE(record);
         ASSERT_EQ(record->entries.size(), 1u);
         EXPECT_EQ(record->entries[0].folder, "node_modules");
         EXPECT_FALSE(record->wake) << "nothing began";
       }},
      // poetry makes the hibernated .venv again in the project, not in its cache.
      {"PoetryMakesTheEnvironmentInTheProject",
       [](Project &p) {
         bltest::writeFile(p.project + "/poetry.lock", "\n");
         ASSERT_NO_FATAL_FAILURE(p.hibernate());
         bltest::removeTree(p.trashed(".venv"));
       },
       [](Project &p, const WakeReport &report) {
         EXPECT_TRUE(report.awake());
         EXPECT_EQ(p.ran,
                   std::vector<std::string>{"POETRY_VIRTUALENVS_IN_PROJECT=true poetry install"});
         EXPECT_TRUE(pathExists(p.project + "/.venv/pyvenv.cfg"));
         EXPECT_FALSE(pathExists(p.home + "/.cache/pypoetry"));
         EXPECT_FALSE(pathExists(p.recordFile()));
       }},
      // A tool that ends well but builds elsewhere (poetry's own configuration) has not woken the
      // folder: it is left to the user with why, never called awake.
      {"AToolThatEndsWellWithoutMakingItsFolderLeavesItToTheUser",
       [](Project &p) {
         bltest::writeFile(p.project + "/poetry.lock", "\n");
         ASSERT_NO_FATAL_FAILURE(p.hibernate());
         bltest::removeTree(p.trashed(".venv"));
         p.restoreTools.poetryElsewhere = true;
       },
       [](Project &p, const WakeReport &report) {
         EXPECT_FALSE(report.awake());
         const std::string poetry = "POETRY_VIRTUALENVS_IN_PROJECT=true poetry install";
         EXPECT_EQ(p.ran, std::vector<std::string>{poetry});
         EXPECT_EQ(report.manual, std::vector<std::string>{poetry});
         ASSERT_EQ(report.leftToUser.size(), 1u);
         EXPECT_EQ(report.leftToUser[0].why, "it ended without making .venv in the project");
         const auto record = HibernationRecord::load(p.project);
         ASSERT_TRUE(record);
         EXPECT_EQ(record->entries.size(), 1u);
         EXPECT_FALSE(record->wake);
       }},
      // A project renamed after its hibernation: its record names the journal's batch and the
      // folders as they were moved, so they come back into the project where it stands now,
      // and nothing makes its old folder again.
      {"AProjectRenamedSinceGetsItsFoldersBackWhereItNowIs",
       [](Project &p) {
         ASSERT_NO_FATAL_FAILURE(p.hibernate());
         const std::string renamed = p.home + "/notes";
         ASSERT_EQ(std::rename(p.project.c_str(), renamed.c_str()), 0);
         const auto record = HibernationRecord::load(renamed);
         ASSERT_TRUE(record && record->batch);
         p.replanned = p.planFor(renamed, *record);
       },
       [](Project &p, const WakeReport &report) {
         const std::string renamed = p.home + "/notes";
         EXPECT_TRUE(report.awake());
         EXPECT_EQ(report.putBack, (std::vector<std::string>{"node_modules", ".venv"}));
         EXPECT_TRUE(p.ran.empty());
         EXPECT_EQ(bltest::readFile(renamed + "/.venv/lib/site-packages/mine.py"),
                   "the user's own\n");
         EXPECT_EQ(bltest::readFile(renamed + "/node_modules/x/patched.js"), "the user's patch\n");
         EXPECT_FALSE(pathExists(p.project)) << "its old folder is not made again";
         EXPECT_FALSE(pathExists(renamed + "/" + std::string(HibernationRecord::fileName)));
         EXPECT_FALSE(p.journal.lastUndoableBatch()) << "History has nothing left of it";
       }},
      // A wake stopped before its put-back (a quit) leaves the folders in the Trash and in the
      // record: nothing is rebuilt where they are to come back, and the record does not go.
      {"AStopBeforeThePutBackKeepsTheFoldersInTheTrashAndTheRecord",
       [](Project &p) {
         ASSERT_NO_FATAL_FAILURE(p.hibernate());
         p.stopAtOnce = true;
       },
       [](Project &p, const WakeReport &report) {
         EXPECT_TRUE(report.stopped);
         EXPECT_FALSE(report.awake());
         EXPECT_TRUE(report.putBack.empty());
         EXPECT_EQ(report.notPutBack.size(), 2u);
         EXPECT_TRUE(p.ran.empty());
         EXPECT_TRUE(pathExists(p.trashed(".venv") + "/lib/site-packages/mine.py"));
         const auto record = HibernationRecord::load(p.project);
         ASSERT_TRUE(record);
         EXPECT_EQ(record->entries.size(), 2u);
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
  const WakePlan asleep = p.asleep();
  GetParam().before(p);
  const WakePlan &plan = p.replanned ? *p.replanned : asleep;
  bool stop = p.stopAtOnce;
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
INSTANTIATE_TEST_SUITE_P(ByHand, WakeRun, testing::ValuesIn(standingByHand()),
                         [](const auto &info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Again, WakeRun, testing::ValuesIn(secondWakes()),
                         [](const auto &info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Refused, WakeRun, testing::ValuesIn(refusedCopies()),
                         [](const auto &info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Strange, WakeRun, testing::ValuesIn(strangeMarkers()),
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
