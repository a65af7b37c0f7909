/*
 * Exercises listing apps, finding their leftovers and uninstalling them, on desktop entries and
 * folders written into a temporary home. The fixture supplies the app locations, a trash that can
 * refuse chosen paths, and optional changes to measuring, recycling and process lookup, which must
 * be set before the model is made because makeModel copies them into its environment. A typical
 * test adds apps, loads a model, runs the uninstall helper in virtual time and then checks the
 * disk, the last batch, the journal and the toast. Two tests start real processes to see how a
 * running app is treated.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "AppModel.h"
#include "DiskScanner.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "support/ArrangeModel.h"
#include "support/FakeModelEnv.h"
#include "support/ShownTree.h"
#include "support/TempDir.h"
#include "support/TestProcess.h"
#include "support/TreeBuilder.h"

using namespace baylark;
using bltest::makeDirs;
using bltest::TempDir;
using bltest::writeFile;

namespace {

// A Trash in a folder of the test's own; moves of the paths in `refused` fail, restores work.
class TestTrash final : public TrashMover {
public:
  explicit TestTrash(const std::string &homeTrash) : inner_(homeTrash, ::getuid()) {}
  // The path is noted before a refusal is decided, so attempts holds refused moves as well. An
  // empty list therefore shows that no move was even asked of this trash.
  TrashResult moveToTrash(const std::string &path, const RemovalGuard &guard) override {
    attempts.push_back(path);
    if (refuseAll || refused.count(path)) {
      TrashResult result;
      result.error = EACCES;
      result.message = path + ": refused by the test";
      return result;
    }
    return inner_.moveToTrash(path, guard);
  }
  TrashResult restore(const std::string &trashed, const std::string &destination) override {
    return inner_.restore(trashed, destination);
  }

  // Compared as whole paths: refusing a folder does not refuse something inside it that is moved
  // by its own path.
  std::set<std::string> refused;
  bool refuseAll = false;
  std::vector<std::string> attempts;

private:
  // Does the real work, so accepted moves take the files off their paths and a restore brings them
  // back.
  FreedesktopTrash inner_;
};

// The group header has to come first in a desktop entry, so keys holds key lines only and ends the
// last one with a newline.
std::string entry(const std::string &keys) { return "[Desktop Entry]\nType=Application\n" + keys; }

class UninstallTest : public ::testing::Test {
protected:
  // Turns the model's home and app folders to the temporary home, so that the entries a test
  // writes are the ones listed. procRoot is an empty folder, which keeps the processes of the host
  // out of what reads it.
  UninstallTest() {
    fakes.user->home = home.path();
    locations.home = home.path();
    locations.folders = {{home / ".local/share/applications", AppFolderKind::desktop}};
    locations.ownAppFolders = {home / "Applications"};
    locations.procRoot = home / "no-proc";
    makeDirs(home / ".local/share/applications");
    makeDirs(home / "no-proc");
  }

  // An app with a folder of its own holding its program (`bytes` of data beside it).
  std::string addFolderApp(const std::string &id, const std::string &name, size_t bytes = 4096) {
    // The folder keeps the name's letters while the program inside is lower-cased with "-bin"
    // added: Frobnicator holds frobnicator-bin. The tests with real processes build the same path
    // to overwrite that program.
    const std::string folder = home / ("Applications/" + name);
    writeFile(folder + "/" + text(name) + "-bin", "#!/bin/sh\n");
    writeFile(folder + "/data.bin", std::string(bytes, 'x'));
    writeFile(entryPath(id),
              entry("Name=" + name + "\nExec=" + folder + "/" + text(name) + "-bin %U\n"));
    // Tests compare this path with the url of the listed app, so it is returned resolved in case
    // the temporary folder lies behind a symbolic link.
    return realPath(folder).value_or(folder);
  }
  std::string entryPath(const std::string &id) {
    return home / (".local/share/applications/" + id + ".desktop");
  }
  static std::string text(const std::string &name) {
    std::string lower;
    // Without the cast a byte above 127 could reach std::tolower as a negative value, which is
    // undefined.
    for (char c : name)
      lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    return lower;
  }

  std::unique_ptr<AppModel> makeModel() { return makeModel(fakes); }
  // Changes a copy of the environment, constructs the model and lets its start-up work finish. No
  // app list is loaded by this; loadedModel adds that step.
  std::unique_ptr<AppModel> makeModel(bltest::FakeModelEnv &with) {
    ModelEnv env = with.env();
    // A load asks for the locations once, so listings counts the loads that really ran. The lambda
    // uses the fixture, so a model must not outlive it.
    env.appLocations = [this](const std::string &) {
      ++listings;
      return locations;
    };
    env.trash = trash;
    // Kept in the temporary home, so that a test can spoil the journal's folder without touching
    // anything else.
    env.journalFile = home / ".local/share/Baylark/journal.json";
    if (measure)
      env.measureAppSizes = measure;
    // With no recycle function given, the model falls back on the desktop's trash. Its moves do
    // not pass through TestTrash and so do not appear in attempts.
    if (useDesktopRecycle)
      env.recycle = {};
    if (runningApps)
      env.runningApps = runningApps;
    auto model = std::make_unique<AppModel>(env);
    with.executor->runUntilIdle();
    return model;
  }
  std::unique_ptr<AppModel> loadedModel() {
    auto model = makeModel();
    model->loadApps(false);
    fakes.executor->runUntilIdle();
    return model;
  }
  // The reference points into the model's own list and is good only until that list is replaced,
  // so a caller that needs the app for longer takes a copy. A name that is not listed throws,
  // which ends the test with a clear message.
  const InstalledApp &app(const AppModel &model, const std::string &name) {
    for (const InstalledApp &listed : model.installedApps())
      if (listed.name == name)
        return listed;
    throw std::runtime_error("not listed: " + name);
  }
  // Runs the uninstall to its end in virtual time; the virtual seconds it took. The leftovers
  // handed in are first recorded as the model's own finds for the app, as a screen's are.
  double uninstall(AppModel &model, const InstalledApp &target,
                   const std::vector<Leftover> &leftovers = {}) {
    // The model moves only leftovers it has on record for the app, so without this step the ones
    // handed in would be dropped. The setter replaces the whole table, so the present table is
    // copied and extended.
    if (!leftovers.empty()) {
      AppLeftovers table = model.appLeftovers();
      std::vector<Leftover> &found = table[target.url];
      found.insert(found.end(), leftovers.begin(), leftovers.end());
      bltest::arrange(model).setAppLeftovers(table);
    }
    const double started = fakes.executor->now();
    std::optional<double> ended;
    // The callback has to come for a refused uninstall too, or the loop below would run out and
    // fail the test.
    model.uninstallApp(target, leftovers, [&] { ended = fakes.executor->now(); });
    // A quit that is never granted takes 50 polls, so 100 steps leave ample room, and an uninstall
    // that hangs still ends the loop.
    for (int step = 0; step < 100 && !ended; ++step)
      fakes.executor->advance(AppModel::quitPollInterval);
    EXPECT_TRUE(ended) << "the uninstall came to an end";
    // If the end never came, the result is negative and cannot pass for a duration.
    return ended.value_or(-1) - started;
  }
  // The kind is the same whatever the path. A test that needs another trait, such as
  // requiresAdmin, sets it on the returned value.
  static Leftover leftoverAt(const std::string &path, uint64_t bytes) {
    Leftover leftover;
    leftover.path = path;
    leftover.kind = Leftover::Kind::caches;
    leftover.bytes = bytes;
    return leftover;
  }

  TempDir home;
  bltest::FakeModelEnv fakes;
  AppLocations locations;
  int listings = 0;
  // Lies in the data folder that the desktop's trash uses as well, so what either of them moves
  // ends up in the same Trash.
  std::shared_ptr<TestTrash> trash = std::make_shared<TestTrash>(paths::xdgDataHome() + "/Trash");
  // Left empty, the environment's own measuring is used. A test sets it to decide which sizes are
  // reported and in what order.
  std::function<void(const std::vector<InstalledApp> &, int, const AppScanner::SizeCallback &)>
      measure;
  bool useDesktopRecycle = false;
  // Left null, the fake list of running apps is used, and it knows only the instances a test adds.
  std::shared_ptr<const RunningApplications> runningApps;
};

// Only the start of the message is fixed, because the size that follows depends on what was moved.
const QString uninstalledToast = QString::fromUtf8("Frobnicator uninstalled \u00b7 ");

} // namespace

TEST_F(UninstallTest, TheListArrivesSortedBeforeAnySizeAndLoadsOnlyWhenAsked) {
  addFolderApp("org.example.Zeta", "Zeta");
  addFolderApp("org.example.Alpha", "Alpha");
  auto model = makeModel();
  // Holds a copy of the list for each signal, since the model's own list goes on changing. Two
  // apps give at least 3: the list without sizes, then one update for each size.
  std::vector<std::vector<InstalledApp>> seen;
  QObject::connect(model.get(), &AppModel::installedAppsChanged,
                   [&] { seen.push_back(model->installedApps()); });

  model->loadApps(false);
  EXPECT_TRUE(model->appsLoading());
  model->loadApps(false);
  model->loadApps(true);
  fakes.executor->runUntilIdle();
  EXPECT_EQ(listings, 1) << "neither call starts a second load while one runs";
  EXPECT_FALSE(model->appsLoading());
  ASSERT_GE(seen.size(), 3u);
  ASSERT_EQ(seen[0].size(), 2u);
  EXPECT_EQ(seen[0][0].name, "Alpha");
  EXPECT_EQ(seen[0][1].name, "Zeta");
  EXPECT_FALSE(seen[0][0].bytes || seen[0][1].bytes) << "the list comes before its sizes";
  for (const InstalledApp &listed : model->installedApps())
    EXPECT_EQ(listed.bytes, allocatedBytesAtPath(listed.url)) << listed.name;

  model->loadApps(false);
  fakes.executor->runUntilIdle();
  EXPECT_EQ(listings, 1) << "a loaded list stays";

  // An entry is planted so that the forced reload has something to drop.
  bltest::arrange(*model).setAppLeftovers({{model->installedApps()[0].url, {}}});
  model->loadApps(true);
  fakes.executor->runUntilIdle();
  EXPECT_EQ(listings, 2);
  EXPECT_TRUE(model->appLeftovers().empty()) << "a reload drops every cached leftover list";
}

// A scan lists the apps beside its walk, once, so that the sidebar's Uninstall Apps row has its
// figure when the scan is ready; a later scan lists nothing again.
TEST_F(UninstallTest, AScanListsTheAppsOnceForTheSidebarsFigure) {
  addFolderApp("org.example.Alpha", "Alpha", 20'000);
  auto model = makeModel();
  const auto tree = bltest::buildTree(home.path(), {bltest::file("Documents/a.txt", 10)});
  for (int scan = 0; scan < 2; ++scan) {
    // Each scan takes one finished result from this queue, so one has to be there before every
    // scan.
    fakes.scanners->push({{}, tree, std::nullopt});
    model->scan(ScanTarget::folder(home.path()), scan > 0);
    fakes.executor->runUntilIdle();
    ASSERT_EQ(model->phase(), Phase::ready());
  }
  EXPECT_EQ(listings, 1);
  ASSERT_EQ(model->installedApps().size(), 1u);
  // The data file alone holds 20'000 bytes and the program comes on top. A missing size counts as
  // 0 and fails the check.
  EXPECT_GT(model->installedApps()[0].bytes.value_or(0), 20'000u) << "measured";
}

TEST_F(UninstallTest, SizesLandOnTheirOwnAppsInAnyOrderAndOnlyOnListedOnes) {
  const std::string alpha = addFolderApp("org.example.Alpha", "Alpha");
  const std::string beta = addFolderApp("org.example.Beta", "Beta");
  const std::string gamma = addFolderApp("org.example.Gamma", "Gamma");
  // The sizes come out of list order, with one path that is not listed and one app that could not
  // be measured, so they have to be matched by path. Matched by position, Gamma's 300 would land
  // on Alpha.
  measure = [&](const std::vector<InstalledApp> &, int concurrency,
                const AppScanner::SizeCallback &onSized) {
    EXPECT_EQ(concurrency, 4);
    onSized(gamma, 300);
    onSized(home / "Applications/Gone", 999);
    onSized(alpha, 100);
    onSized(beta, std::nullopt);
  };
  auto model = loadedModel();
  EXPECT_EQ(app(*model, "Alpha").bytes, 100u);
  EXPECT_EQ(app(*model, "Beta").bytes, std::nullopt);
  EXPECT_EQ(app(*model, "Gamma").bytes, 300u);
  EXPECT_EQ(model->installedApps().size(), 3u);
}

TEST_F(UninstallTest, ASizeForAnAppThatLeftTheListMeanwhileIsIgnored) {
  const std::string alpha = addFolderApp("org.example.Alpha", "Alpha");
  const std::string beta = addFolderApp("org.example.Beta", "Beta");
  // Beta's size comes first, so the model has to pass over an app that is gone and still apply the
  // one for Alpha.
  measure = [&](const std::vector<InstalledApp> &, int, const AppScanner::SizeCallback &onSized) {
    onSized(beta, 200);
    onSized(alpha, 100);
  };
  auto model = makeModel();
  bool shown = false;
  // Beta leaves the list as soon as it is shown, before any size arrives.
  QObject::connect(model.get(), &AppModel::installedAppsChanged, [&] {
    if (shown || model->installedApps().size() != 2)
      return;
    // Set before the list is replaced, because that write emits the same signal and enters this
    // handler again.
    shown = true;
    bltest::arrange(*model).setInstalledApps({model->installedApps()[0]});
  });
  model->loadApps(false);
  fakes.executor->runUntilIdle();
  ASSERT_TRUE(shown);
  ASSERT_EQ(model->installedApps().size(), 1u);
  EXPECT_EQ(model->installedApps()[0].url, alpha);
  EXPECT_EQ(model->installedApps()[0].bytes, 100u);
}

TEST_F(UninstallTest, AnotherCopyIsTheSameIdentifierAtAnotherPathIgnoringCase) {
  auto model = makeModel();
  const auto listed = [](std::string url, std::optional<std::string> id) {
    InstalledApp app;
    app.url = std::move(url);
    app.name = "Frob";
    app.bundleIdentifier = std::move(id);
    return app;
  };
  bltest::arrange(*model).setInstalledApps(
      {listed("/a/Frob", "org.example.Frob"), listed("/b/Frob", "ORG.example.frob"),
       listed("/c/Solo", "solo"), listed("/d/None", std::nullopt)});
  struct Case {
    const char *what;
    InstalledApp app;
    bool another;
  };
  // Two things must hold: the identifiers are equal apart from letter case, and the paths differ.
  // "SOLO" at /c/Solo matches only its own entry, so it has no copy. /e/Frob is not in the list
  // but meets /a/Frob and /b/Frob there. An app without an identifier matches nothing.
  const std::vector<Case> cases = {
      {"a copy in other letter case", listed("/a/Frob", "org.example.Frob"), true},
      {"the other way round", listed("/b/Frob", "org.example.frob"), true},
      {"listed once", listed("/c/Solo", "solo"), false},
      {"the same path does not count", listed("/c/Solo", "SOLO"), false},
      {"no identifier", listed("/d/None", std::nullopt), false},
      {"an unlisted app with a listed identifier", listed("/e/Frob", "org.example.frob"), true},
  };
  for (const Case &c : cases)
    EXPECT_EQ(model->hasAnotherCopy(c.app), c.another) << c.what;
}

TEST_F(UninstallTest, LeftoversAreSearchedOncePerAppAndNotAtAllWithAnotherCopy) {
  addFolderApp("org.example.Frobnicator", "Frobnicator");
  makeDirs(home / ".config/Frobnicator");
  writeFile(home / ".config/Frobnicator/settings.ini", "x=1\n");
  auto model = loadedModel();
  const InstalledApp frob = app(*model, "Frobnicator");

  model->loadLeftovers(frob);
  fakes.executor->runUntilIdle();
  // A key in this table means that the question is settled, even if its list is empty. A missing
  // key means that no search has ended yet.
  ASSERT_EQ(model->appLeftovers().count(frob.url), 1u);
  const auto &found = model->appLeftovers().at(frob.url);
  EXPECT_TRUE(std::any_of(found.begin(), found.end(), [&](const Leftover &leftover) {
    return leftover.path == home / ".config/Frobnicator";
  }));

  int changes = 0;
  QObject::connect(model.get(), &AppModel::appLeftoversChanged, [&] { ++changes; });
  model->loadLeftovers(frob);
  fakes.executor->runUntilIdle();
  EXPECT_EQ(changes, 0) << "a second request after the search ended starts none";

  InstalledApp copy = frob;
  copy.url = home / "Applications/Frobnicator-2";
  copy.bundleIdentifier = "ORG.EXAMPLE.FROBNICATOR";
  auto apps = model->installedApps();
  apps.push_back(copy);
  bltest::arrange(*model).setInstalledApps(apps);
  // With two copies listed, the leftovers may belong to either, so an empty list is stored for
  // this one. That happens inside the call, which is why the executor is not run before the check.
  model->loadLeftovers(copy);
  ASSERT_EQ(model->appLeftovers().count(copy.url), 1u) << "stored at once, without a search";
  EXPECT_TRUE(model->appLeftovers().at(copy.url).empty());
}

TEST_F(UninstallTest, AProtectedAppIsNeverTouched) {
  const std::string folder = addFolderApp("org.example.Frobnicator", "Frobnicator");
  auto model = loadedModel();
  InstalledApp frob = app(*model, "Frobnicator");
  // Set on the copy handed in while the listed app stays unprotected: the argument's flag alone
  // must be enough. The second half turns this round and relies on the list's flag.
  frob.isProtected = true;
  // An instance is running, so zero lookups below show that the refusal comes before the model
  // even asks about processes.
  fakes.running->add(folder, 4100, 0);
  int uninstalling = 0;
  QObject::connect(model.get(), &AppModel::uninstallingChanged, [&] { ++uninstalling; });

  uninstall(*model, frob, {leftoverAt(home / ".config/Frobnicator", 1)});
  EXPECT_EQ(uninstalling, 0);
  EXPECT_FALSE(model->toastText());
  EXPECT_TRUE(trash->attempts.empty());
  EXPECT_EQ(fakes.running->lookups.load(), 0);
  EXPECT_TRUE(pathExists(folder));

  // A listed app that is protected stays so, whatever copy of it the screen hands in.
  auto listed = model->installedApps();
  listed[0].isProtected = true;
  bltest::arrange(*model).setInstalledApps(listed);
  InstalledApp stale = listed[0];
  stale.isProtected = false;
  uninstall(*model, stale);
  EXPECT_TRUE(trash->attempts.empty());
}

TEST_F(UninstallTest, AnInstanceThatQuitsWithinTheWaitIsMovedWithItsLeftovers) {
  const std::string folder = addFolderApp("org.example.Frobnicator", "Frobnicator", 8192);
  writeFile(home / ".cache/frobnicator/cache.bin", std::string(4096, 'c'));
  auto model = loadedModel();
  const InstalledApp frob = app(*model, "Frobnicator");
  ASSERT_EQ(frob.url, folder);
  // The 3 lets the instance survive three polls. With 0.1 seconds after each, the move can begin
  // after 0.3.
  const auto instance = fakes.running->add(folder, 4100, 3);
  // The shown tree contains the app's folder, so the uninstall has a node to mark as removed next
  // to one that it must not need.
  bltest::showTree(
      *model,
      bltest::buildTree(home.path(), {bltest::file("Applications/Frobnicator/data.bin", 8192),
                                      bltest::file("keep.txt", 10)}));
  // The number is taken beforehand, so that the same node can be asked for its state after the
  // move.
  const int appNode = *model->tree()->find(folder);

  const double took = uninstall(*model, frob, {leftoverAt(home / ".cache/frobnicator", 4096)});
  EXPECT_EQ(instance->terminates.load(), 1) << "asked once";
  EXPECT_NEAR(took, 0.3, 1e-9) << "three polls, then it had ended";
  EXPECT_FALSE(pathExists(folder));
  EXPECT_FALSE(pathExists(home / ".cache/frobnicator"));
  EXPECT_FALSE(pathExists(entryPath("org.example.Frobnicator")));
  ASSERT_TRUE(model->lastBatch());
  // The test names only the cache folder. The model adds the app itself and its desktop entry, and
  // puts the leftovers last, so that they are touched only after the app has gone.
  const auto &items = model->lastBatch()->items;
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].original, folder) << "the app first";
  EXPECT_EQ(items[1].original, entryPath("org.example.Frobnicator"));
  EXPECT_EQ(items[2].original, home / ".cache/frobnicator");
  ASSERT_TRUE(model->toastText());
  EXPECT_TRUE(model->toastText()->startsWith(uninstalledToast))
      << model->toastText()->toStdString();
  EXPECT_TRUE(model->toastText()->endsWith(" freed"));
  EXPECT_EQ(model->toastSeverity(), ToastSeverity::success);
  EXPECT_TRUE(model->installedApps().empty());
  EXPECT_EQ(model->appLeftovers().count(folder), 0u);
  EXPECT_TRUE(model->uninstalling().empty());
  EXPECT_TRUE(model->tree()->isRemoved(appNode)) << "the tree forgets the moved app";
  // One sound and one haptic for the whole uninstall, although three items were moved.
  EXPECT_EQ(fakes.feedback->sounds.load(), 1);
  EXPECT_EQ(fakes.feedback->haptics.load(), 1);
}

TEST_F(UninstallTest, AnInstanceThatNeverQuitsStopsTheUninstallAfterFiftyPolls) {
  const std::string folder = addFolderApp("org.example.Frobnicator", "Frobnicator");
  auto model = loadedModel();
  // Without a number of polls the instance never ends, however often it is asked about.
  const auto instance = fakes.running->add(folder, 4100, std::nullopt);

  const double took =
      uninstall(*model, app(*model, "Frobnicator"), {leftoverAt(home / ".config/Frobnicator", 1)});
  // 50 polls at 0.1 seconds each. The 51st look after the last sleep still catches an app that
  // quit during it.
  EXPECT_NEAR(took, 5.0, 1e-9);
  EXPECT_EQ(instance->terminates.load(), 1);
  EXPECT_EQ(instance->polls.load(), 51)
      << "fifty polls with a sleep after each, then the last look";
  ASSERT_TRUE(model->toastText());
  EXPECT_EQ(*model->toastText(),
            QString::fromUtf8(
                "Frobnicator didn\u2019t quit, so nothing was moved. Quit it and try again."));
  EXPECT_EQ(model->toastSeverity(), ToastSeverity::failure);
  EXPECT_TRUE(trash->attempts.empty());
  EXPECT_TRUE(pathExists(folder));
  EXPECT_FALSE(model->lastBatch());
  EXPECT_EQ(model->installedApps().size(), 1u);
  EXPECT_TRUE(model->uninstalling().empty());
  EXPECT_EQ(fakes.feedback->sounds.load(), 0);
}

TEST_F(UninstallTest, ASecondUninstallOfTheSameAppWhileOneRunsIsIgnored) {
  const std::string folder = addFolderApp("org.example.Frobnicator", "Frobnicator");
  auto model = loadedModel();
  fakes.running->add(folder, 4100, std::nullopt);
  const InstalledApp frob = app(*model, "Frobnicator");
  bool secondOver = false;
  model->uninstallApp(frob, {});
  // Running idle does not advance the virtual clock, so the first uninstall stays in its wait for
  // the instance and keeps the app marked as busy.
  fakes.executor->runUntilIdle();
  EXPECT_EQ(model->uninstalling(), PathSet{folder});
  model->uninstallApp(frob, {}, [&] { secondOver = true; });
  EXPECT_TRUE(secondOver) << "ignored at once";
  // Still one lookup: the second call returned before it searched for instances.
  EXPECT_EQ(fakes.running->lookups.load(), 1);
  // Five seconds use up the fifty polls. The first uninstall then gives up and must free the app
  // for another try.
  fakes.executor->advance(5);
  EXPECT_TRUE(model->uninstalling().empty());
}

TEST_F(UninstallTest, ARealProcessThatIgnoresTheQuitRequestKeepsItsAppAndIsNeverKilled) {
  const std::string folder = addFolderApp("org.example.Frobnicator", "Frobnicator");
  const std::string program = folder + "/frobnicator-bin";
  // The shell takes the place of the app's program, so the process runs from a file inside the
  // app's folder and counts as an instance of it.
  std::filesystem::copy_file("/bin/sh", program, std::filesystem::copy_options::overwrite_existing);
  ::chmod(program.c_str(), 0755);
  bltest::TestProcess child({program, "-c", bltest::stubbornScript}, {"PATH=/usr/bin:/bin"});
  // The shell needs a moment to set up its signal handling. A SIGTERM sent before that would end
  // it, and the test would show nothing about a process that refuses.
  ASSERT_TRUE(child.waitUntilIgnoring(SIGTERM));
  // Processes are now looked up for real, while the waits between polls still pass in virtual
  // time. It has to be set before the model is made.
  runningApps = std::make_shared<LinuxRunningApplications>();
  auto model = loadedModel();

  uninstall(*model, app(*model, "Frobnicator"));
  ASSERT_TRUE(model->toastText());
  EXPECT_TRUE(model->toastText()->contains(QString::fromUtf8("didn\u2019t quit")));
  EXPECT_TRUE(child.isAlive()) << "SIGTERM was ignored and nothing stronger was sent";
  EXPECT_TRUE(pathExists(folder));
  EXPECT_TRUE(trash->attempts.empty());
  child.kill();
}

TEST_F(UninstallTest, AnotherUsersProcessOfTheAppIsLeftAlone) {
  const auto nobody = bltest::nobodyWhenRoot();
  if (!nobody)
    GTEST_SKIP() << "needs root to start a process of another user";
  const std::string folder = addFolderApp("org.example.Frobnicator", "Frobnicator");
  const std::string program = folder + "/frobnicator-bin";
  std::filesystem::copy_file("/bin/sh", program, std::filesystem::copy_options::overwrite_existing);
  // The other user must be able to reach and run the program.
  for (const std::string &path : {home.path(), home / "Applications", folder, program})
    ::chmod(path.c_str(), 0755);
  // Each folder above the temporary home must be searchable by others, or the other user could not
  // reach the program. These folders are not the test's to change, so it skips when one is closed.
  // The walk stops before the root.
  for (std::string path = parentFolder(home.path()); path.size() > 1; path = parentFolder(path)) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !(st.st_mode & S_IXOTH))
      GTEST_SKIP() << "closed to other users: " << path;
  }
  bltest::TestProcess child({program, "-c", bltest::stubbornScript}, {"PATH=/usr/bin:/bin"},
                            *nobody);
  ASSERT_TRUE(child.waitUntilIgnoring(SIGTERM));
  // The real lookup is needed here, because it has to tell the owners of processes apart.
  runningApps = std::make_shared<LinuxRunningApplications>();
  auto model = loadedModel();

  uninstall(*model, app(*model, "Frobnicator"));
  EXPECT_TRUE(child.isAlive()) << "another user's process is never signalled";
  EXPECT_FALSE(pathExists(folder)) << "no instance of this user's held the app back";
  child.kill();
}

TEST_F(UninstallTest, WhenOnlyTheDesktopTrashCanMoveTheAppOneBatchHoldsItFirstAndUndoes) {
  const std::string folder = addFolderApp("org.example.Frobnicator", "Frobnicator");
  writeFile(home / ".cache/frobnicator/cache.bin", "cache");
  // Only the app is refused by this trash, so it goes by way of the desktop's trash while the
  // entry and the cache folder still go this way. Both routes must meet in one batch, or a single
  // Undo would bring back only part of the app.
  trash->refused = {folder};
  useDesktopRecycle = true;
  auto model = loadedModel();

  uninstall(*model, app(*model, "Frobnicator"), {leftoverAt(home / ".cache/frobnicator", 7)});
  ASSERT_TRUE(model->lastBatch());
  const OperationJournal::Batch batch = *model->lastBatch();
  ASSERT_EQ(batch.items.size(), 3u);
  EXPECT_EQ(batch.items[0].original, folder);
  // Undo needs to know where the folder went, so the desktop's trash has to report the real place
  // even though the model did not choose it.
  EXPECT_TRUE(paths::isInside(batch.items[0].trashed, paths::xdgDataHome() + "/Trash/files"))
      << batch.items[0].trashed;
  EXPECT_TRUE(pathExists(batch.items[0].trashed));
  EXPECT_EQ(batch.items[2].original, home / ".cache/frobnicator");
  EXPECT_FALSE(pathExists(folder));
  ASSERT_EQ(model->journal().batches().size(), 1u) << "one batch for the whole uninstall";
  EXPECT_TRUE(model->toastText()->startsWith(uninstalledToast));

  model->restoreBatch(batch.id); // the toast's Undo
  fakes.executor->runUntilIdle();
  EXPECT_EQ(*model->toastText(), QString("Restored 3 items"));
  EXPECT_TRUE(pathExists(folder + "/data.bin")) << "the app comes back with the rest";
  EXPECT_TRUE(pathExists(home / ".cache/frobnicator/cache.bin"));
  EXPECT_TRUE(pathExists(entryPath("org.example.Frobnicator")));
  // The list shown before lists the app again, with no refresh asked for.
  EXPECT_EQ(model->installedApps().size(), 1u);
  EXPECT_EQ(model->installedApps()[0].url, folder);
}

TEST_F(UninstallTest, WhenNeitherTrashCanMoveTheAppNothingMoves) {
  const std::string folder = addFolderApp("org.example.Frobnicator", "Frobnicator");
  writeFile(home / ".cache/frobnicator/cache.bin", "cache");
  trash->refuseAll = true;
  auto model = loadedModel();

  uninstall(*model, app(*model, "Frobnicator"), {leftoverAt(home / ".cache/frobnicator", 5)});
  // The app is tried first and its failure ends the uninstall. Otherwise an app that stays could
  // lose its settings and caches.
  EXPECT_EQ(trash->attempts, std::vector<std::string>{folder}) << "no leftover after the app";
  ASSERT_TRUE(model->toastText());
  EXPECT_EQ(*model->toastText(),
            QString::fromUtf8("Frobnicator couldn\u2019t be moved to the Trash. "
                              "Drag it to the Trash in Files, then try again."));
  EXPECT_EQ(model->toastSeverity(), ToastSeverity::failure);
  EXPECT_TRUE(model->journal().batches().empty());
  EXPECT_TRUE(pathExists(folder));
  EXPECT_TRUE(pathExists(home / ".cache/frobnicator/cache.bin"));
  EXPECT_EQ(model->installedApps().size(), 1u);
  EXPECT_TRUE(model->uninstalling().empty());
}

TEST_F(UninstallTest, WithAnotherCopyOnlyTheAppGoesAndAnUnmeasuredAppCountsNothing) {
  const std::string folder = addFolderApp("org.example.Frobnicator", "Frobnicator");
  writeFile(home / ".cache/frobnicator/cache.bin", "cache");
  // Reports no size at all, so the app's bytes stay empty and must be counted as 0 in the batch.
  measure = [](const std::vector<InstalledApp> &, int, const AppScanner::SizeCallback &) {};
  auto model = loadedModel();
  InstalledApp frob = app(*model, "Frobnicator");
  ASSERT_FALSE(frob.bytes);
  // The identifier is carried over from frob, so the different path is all it takes to make this
  // another copy.
  InstalledApp copy = frob;
  copy.url = "/opt/Frobnicator";
  bltest::arrange(*model).setInstalledApps({frob, copy});

  // The cache folder is on record and handed in, yet it has to stay, because the other copy may be
  // using it.
  uninstall(*model, frob, {leftoverAt(home / ".cache/frobnicator", 5)});
  ASSERT_TRUE(model->lastBatch());
  for (const auto &item : model->lastBatch()->items)
    EXPECT_NE(item.original, home / ".cache/frobnicator");
  EXPECT_EQ(model->lastBatch()->items[0].bytes, 0u);
  EXPECT_EQ(model->lastBatch()->totalBytes(), 0u);
  EXPECT_TRUE(pathExists(home / ".cache/frobnicator/cache.bin")) << "the copy's data stays";
  EXPECT_FALSE(pathExists(folder));
  EXPECT_EQ(model->installedApps().size(), 1u);
}

TEST_F(UninstallTest, LeftoversThatCannotMoveAreLeftAndTheToastSaysSoBySeverity) {
  const std::string folder = addFolderApp("org.example.Frobnicator", "Frobnicator");
  writeFile(home / ".cache/frobnicator/cache.bin", "cache");
  trash->refused = {home / ".cache/frobnicator"};
  auto model = loadedModel();
  // Two kinds of leftover stay behind here. The cache folder is tried and refused, while this one
  // must be sorted out before any attempt is made.
  Leftover admin = leftoverAt(home / ".config/autostart/frob.desktop", 1);
  admin.requiresAdmin = true;
  writeFile(admin.path, "[Desktop Entry]\n");

  uninstall(*model, app(*model, "Frobnicator"),
            {leftoverAt(home / ".cache/frobnicator", 5), admin});
  ASSERT_TRUE(model->lastBatch());
  EXPECT_EQ(model->lastBatch()->items.size(), 2u) << "the app and its entry";
  // Neither a success nor a failure: the app has gone, but something that was chosen with it is
  // still there.
  EXPECT_EQ(model->toastSeverity(), ToastSeverity::partial);
  EXPECT_TRUE(pathExists(admin.path)) << "what needs an administrator is never touched";
  EXPECT_EQ(std::count(trash->attempts.begin(), trash->attempts.end(), admin.path), 0);
  EXPECT_FALSE(pathExists(folder));
}

TEST_F(UninstallTest, AnAppWhoseFolderVanishedIsReportedAndNothingMoves) {
  const std::string folder = addFolderApp("org.example.Frobnicator", "Frobnicator");
  auto model = loadedModel();
  const InstalledApp frob = app(*model, "Frobnicator");
  // Removed after the list was loaded, so the model still lists an app whose folder is no longer
  // on disk.
  std::filesystem::remove_all(folder);

  uninstall(*model, frob);
  ASSERT_TRUE(model->toastText());
  EXPECT_TRUE(model->toastText()->contains(QString::fromUtf8("couldn\u2019t be moved")));
  EXPECT_TRUE(pathExists(entryPath("org.example.Frobnicator"))) << "its entry stays too";
  EXPECT_TRUE(model->journal().batches().empty());
}

TEST_F(UninstallTest, AnEntryWithoutExecOrWithASharedFolderGoesAloneWithoutTheFolder) {
  writeFile(entryPath("org.example.Bare"), entry("Name=Bare\n"));
  // Two entries run programs of one folder: it is neither's own.
  const std::string shared = home / "Applications/Suite";
  writeFile(shared + "/writer", "#!/bin/sh\n");
  writeFile(shared + "/sheets", "#!/bin/sh\n");
  writeFile(entryPath("org.example.Writer"), entry("Name=Writer\nExec=" + shared + "/writer\n"));
  writeFile(entryPath("org.example.Sheets"), entry("Name=Sheets\nExec=" + shared + "/sheets\n"));
  auto model = loadedModel();
  // An app without a folder of its own is listed under the path of its desktop entry, so
  // uninstalling it moves that one file.
  ASSERT_EQ(app(*model, "Bare").url, entryPath("org.example.Bare"));
  ASSERT_EQ(app(*model, "Writer").url, entryPath("org.example.Writer"));

  uninstall(*model, app(*model, "Bare"));
  uninstall(*model, app(*model, "Writer"));
  EXPECT_FALSE(pathExists(entryPath("org.example.Bare")));
  EXPECT_FALSE(pathExists(entryPath("org.example.Writer")));
  EXPECT_TRUE(pathExists(shared + "/writer")) << "the shared folder is not Writer's to take";
  EXPECT_TRUE(pathExists(entryPath("org.example.Sheets")));
  // Sheets stays listed although its neighbour has gone, as its entry and its program were not
  // touched.
  ASSERT_EQ(model->installedApps().size(), 1u);
  EXPECT_EQ(model->installedApps()[0].name, "Sheets");
}

TEST_F(UninstallTest, WhatARemovedAppLeftBehindGoesWithItsEntryAndIsNotCalledUninstalled) {
  // The program named by Exec is never created, and that is what sets programMissing.
  writeFile(entryPath("io.github.painter.Sketchbook"),
            entry("Name=Sketchbook\nExec=" + home / "Applications/Sketchbook/sketchbook" + "\n"));
  writeFile(home / ".config/sketchbook/brushes.ini", "brushes");
  auto model = loadedModel();
  const InstalledApp sketchbook = app(*model, "Sketchbook");
  ASSERT_TRUE(sketchbook.programMissing);

  uninstall(*model, sketchbook, {leftoverAt(home / ".config/sketchbook", 7)});
  EXPECT_FALSE(pathExists(entryPath("io.github.painter.Sketchbook")));
  EXPECT_FALSE(pathExists(home / ".config/sketchbook"));
  ASSERT_TRUE(model->toastText());
  // The message has its own wording, because the program had already gone and only its entry and
  // settings were moved.
  EXPECT_TRUE(model->toastText()->startsWith(
      QString::fromUtf8("What Sketchbook left behind is in the Trash \u00b7 ")))
      << model->toastText()->toStdString();
  EXPECT_TRUE(model->installedApps().empty());
}

// A removed app is little more than what it left behind: its leftovers are looked for as the
// list arrives, so that its row can show them; an installed app's only when asked.
TEST_F(UninstallTest, TheLeftoversOfARemovedAppAreLookedForAsTheListArrives) {
  addFolderApp("org.example.Frobnicator", "Frobnicator");
  writeFile(home / ".config/Frobnicator/settings.ini", "x=1\n");
  writeFile(entryPath("io.github.painter.Sketchbook"),
            entry("Name=Sketchbook\nExec=" + home / "Applications/Sketchbook/sketchbook" + "\n"));
  writeFile(home / ".config/sketchbook/brushes.ini", "brushes");
  auto model = loadedModel();
  const InstalledApp sketchbook = app(*model, "Sketchbook");
  ASSERT_TRUE(sketchbook.programMissing);
  // No leftovers were requested here; loading the list was enough for the app whose program is
  // missing.
  ASSERT_EQ(model->appLeftovers().count(sketchbook.url), 1u);
  const auto &found = model->appLeftovers().at(sketchbook.url);
  EXPECT_TRUE(std::any_of(found.begin(), found.end(), [&](const Leftover &leftover) {
    return leftover.path == home / ".config/sketchbook";
  }));
  EXPECT_EQ(model->appLeftovers().count(app(*model, "Frobnicator").url), 0u);
}

TEST_F(UninstallTest, TheDesktopTrashRefusesAPathItCannotNameExactly) {
  useDesktopRecycle = true;
  auto model = makeModel();
  // The byte 0xff is not valid UTF-8, so the name would not survive a conversion to QString and
  // back. The call must answer with no path and leave the file, because a changed name would point
  // at another file or at none.
  const std::string odd = home / "odd-\xff-name";
  writeFile(odd, "x");
  // The outer optional says whether the callback has come. The inner one is its answer: the path
  // in the trash, or none if the move failed.
  std::optional<std::optional<std::string>> result;
  model->recycle(odd, [&](std::optional<std::string> trashed) { result = trashed; });
  fakes.executor->runUntilIdle();
  ASSERT_TRUE(result);
  EXPECT_FALSE(*result);
  EXPECT_TRUE(pathExists(odd));

  const std::string plain = home / "plain name.txt";
  writeFile(plain, "x");
  model->recycle(plain, [&](std::optional<std::string> trashed) { result = trashed; });
  fakes.executor->runUntilIdle();
  ASSERT_TRUE(result && *result);
  EXPECT_FALSE(pathExists(plain));
  EXPECT_EQ(bltest::readFile(**result), "x");
}

TEST_F(UninstallTest, AHistoryThatCannotBeSavedIsToldWithTheUninstall) {
  const std::string folder = addFolderApp("org.example.Frobnicator", "Frobnicator");
  auto model = loadedModel();
  // A plain file now stands where the journal's folder should be, so saving fails even for root,
  // whom permission bits would not stop. This is done after loading, so that only the saving is
  // affected.
  bltest::removeTree(home / ".local/share/Baylark");
  writeFile(home / ".local/share/Baylark", "a file where the journal's folder should be");
  uninstall(*model, app(*model, "Frobnicator"));
  EXPECT_FALSE(pathExists(folder));
  ASSERT_TRUE(model->toastText());
  EXPECT_TRUE(model->toastText()->startsWith(uninstalledToast))
      << model->toastText()->toStdString();
  EXPECT_TRUE(
      model->toastText()->endsWith(QString::fromUtf8(" freed \u00b7 the History could not be "
                                                     "saved")))
      << model->toastText()->toStdString();
  // Partial although everything was moved, because the record of the move could not be stored.
  EXPECT_EQ(model->toastSeverity(), ToastSeverity::partial);
  ASSERT_TRUE(model->lastBatch()) << "the move happened: Undo still offers it";
}

TEST_F(UninstallTest, OnlyAListedAppAndTheLeftoversFoundForItAreMoved) {
  const std::string folder = addFolderApp("org.example.Frobnicator", "Frobnicator");
  const std::string other = addFolderApp("org.example.Other", "Other");
  writeFile(home / ".cache/frobnicator/cache.bin", "cache");
  writeFile(home / ".config/other/settings.ini", "x=1");
  writeFile(home / "Documents/thesis.txt", "mine");
  writeFile(home / ".config/autostart/frob.desktop", "[Desktop Entry]\n");
  const std::string unlisted = home / "Applications/Unlisted";
  writeFile(unlisted + "/data.bin", "x");
  auto model = loadedModel();
  const InstalledApp frob = app(*model, "Frobnicator");
  Leftover admin = leftoverAt(home / ".config/autostart/frob.desktop", 1);
  admin.requiresAdmin = true;
  // Sets by hand what the model has found for each app, so that the crafted list below can be told
  // apart from it.
  bltest::arrange(*model).setAppLeftovers(
      {{frob.url, {leftoverAt(home / ".cache/frobnicator", 5), admin}},
       {other, {leftoverAt(home / ".config/other", 3)}}});

  // A crafted list: a file outside the plan, another app's leftover, the administrator's item
  // claimed as not needing one, and the app's own leftover twice with another size.
  Leftover forged = admin;
  forged.requiresAdmin = false;
  const std::vector<Leftover> crafted{
      leftoverAt(home / "Documents/thesis.txt", 4), leftoverAt(home / ".config/other", 3), forged,
      leftoverAt(home / ".cache/frobnicator", 999), leftoverAt(home / ".cache/frobnicator", 999)};
  std::optional<bool> over;
  // Called directly and not through the helper, which would first record the crafted leftovers as
  // finds and so make them acceptable.
  model->uninstallApp(frob, crafted, [&] { over = true; });
  for (int step = 0; step < 100 && !over; ++step)
    fakes.executor->advance(AppModel::quitPollInterval);
  ASSERT_TRUE(model->lastBatch());
  std::vector<std::string> moved;
  for (const auto &item : model->lastBatch()->items)
    moved.push_back(item.original);
  EXPECT_EQ(moved, (std::vector<std::string>{folder, entryPath("org.example.Frobnicator"),
                                             home / ".cache/frobnicator"}));
  // The list passed in says 999 twice and the record says 5. A path handed in only picks an item
  // from the record, so the recorded size counts and the item is moved once.
  EXPECT_EQ(model->lastBatch()->items[2].bytes, 5u) << "the size the model found";
  EXPECT_TRUE(pathExists(home / "Documents/thesis.txt"));
  EXPECT_TRUE(pathExists(home / ".config/other/settings.ini"));
  EXPECT_TRUE(pathExists(admin.path));

  // An app the model does not list is refused, whatever it names.
  InstalledApp stranger = frob;
  stranger.url = unlisted;
  // The desktop entry points into the unlisted folder as well, so neither of the two paths may be
  // acted on.
  stranger.desktopEntry = unlisted + "/app.desktop";
  int uninstalling = 0;
  QObject::connect(model.get(), &AppModel::uninstallingChanged, [&] { ++uninstalling; });
  // Emptied because the first uninstall has filled it, so that the check below sees only the
  // attempts of this one.
  trash->attempts.clear();
  uninstall(*model, stranger);
  EXPECT_EQ(uninstalling, 0);
  EXPECT_TRUE(trash->attempts.empty());
  EXPECT_TRUE(pathExists(unlisted + "/data.bin"));
}

TEST_F(UninstallTest, ALoadThatFoundNoAppHasEnded) {
  auto model = makeModel();
  EXPECT_FALSE(model->appsLoaded());
  model->loadApps(false);
  // The flag turns when a load ends and not when it begins.
  EXPECT_FALSE(model->appsLoaded());
  fakes.executor->runUntilIdle();
  EXPECT_TRUE(model->installedApps().empty());
  // An empty list alone cannot tell "none found" from "not loaded yet". This flag makes the
  // difference.
  EXPECT_TRUE(model->appsLoaded());
  EXPECT_FALSE(model->appsLoading());
}

TEST_F(UninstallTest, ALeftoverSearchThatRunsIsNotStartedAgain) {
  addFolderApp("org.example.Frobnicator", "Frobnicator");
  // Counts changes of the table. A finished search stores its finds once, so two requests served
  // by one search give 1.
  int searches = 0;
  auto model = loadedModel();
  const InstalledApp frob = app(*model, "Frobnicator");
  QObject::connect(model.get(), &AppModel::appLeftoversChanged, [&] { ++searches; });
  model->loadLeftovers(frob);
  model->loadLeftovers(frob);
  fakes.executor->runUntilIdle();
  EXPECT_EQ(searches, 1);
  // A reload empties the table: the next request searches again.
  model->loadApps(true);
  fakes.executor->runUntilIdle();
  // Emptying the table in the reload is a change that signals too, so the count starts again from
  // zero.
  searches = 0;
  model->loadLeftovers(app(*model, "Frobnicator"));
  fakes.executor->runUntilIdle();
  EXPECT_EQ(searches, 1);
  EXPECT_EQ(model->appLeftovers().count(frob.url), 1u);
}

// While the settings file cannot be read whole, an exclusion may be missing: the uninstall moves
// nothing (neither the app nor its leftovers), and says why; once the file reads whole, it goes.
TEST_F(UninstallTest, NothingIsUninstalledWhileTheSettingsCannotBeReadWhole) {
  const std::string folder = addFolderApp("org.example.Frobnicator", "Frobnicator");
  writeFile(home / ".cache/frobnicator/cache.bin", "cache");
  std::string big = "[General]\nhasSeenWelcome=true\n";
  // Comment lines are added until the file is just longer than the read limit. They carry no
  // setting, so the length is the only thing wrong with it.
  while (big.size() <= Prefs::readLimit)
    big += "; a comment to pad the file out, long enough to need no other\n";
  writeFile(Prefs::filePath(), big);
  auto model = loadedModel();

  uninstall(*model, app(*model, "Frobnicator"), {leftoverAt(home / ".cache/frobnicator", 5)});
  EXPECT_TRUE(pathExists(folder));
  EXPECT_TRUE(pathExists(entryPath("org.example.Frobnicator")));
  EXPECT_TRUE(pathExists(home / ".cache/frobnicator/cache.bin"));
  EXPECT_TRUE(trash->attempts.empty()) << "nothing was even tried";
  ASSERT_TRUE(model->toastText());
  EXPECT_TRUE(model->toastText()->contains(
      QString::fromUtf8(RemovalGuard::reason(RemovalGuard::Refusal::exclusionsUnread))))
      << model->toastText()->toStdString();
  // Saving settings that were only partly read would lose whatever lay past the limit, so the file
  // must stay byte for byte the same.
  EXPECT_EQ(bltest::readFile(Prefs::filePath()), big) << "the settings file as it was";

  // The same model is used again, so the settings have to be read anew for each uninstall; an
  // earlier failure must not stick.
  writeFile(Prefs::filePath(), "[General]\nhasSeenWelcome=true\n");
  uninstall(*model, app(*model, "Frobnicator"), {leftoverAt(home / ".cache/frobnicator", 5)});
  EXPECT_FALSE(pathExists(folder));
  EXPECT_FALSE(pathExists(home / ".cache/frobnicator"));
}
