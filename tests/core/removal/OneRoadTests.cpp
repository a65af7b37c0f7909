#include <QString>
#include <cctype>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <time.h>
#include <tuple>
#include <unistd.h>

#include "ActionRunner.h"
#include "AppModel.h"
#include "BindMount.h"
#include "BuiltInActions.h"
#include "DownloadsHygiene.h"
#include "HibernationRecord.h"
#include "OperationJournal.h"
#include "RemovalGuard.h"
#include "RemovalRun.h"
#include "ScannedPath.h"
#include "StandInEngine.h"
#include "TextSplit.h"
#include "ToolPin.h"
#include "TrashMover.h"
#include "TrashTools.h"
#include "model/FreeingSupport.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "support/ArrangeModel.h"
#include "support/AsNobody.h"
#include "support/Fingerprint.h"
#include "support/FixtureTree.h"
#include "support/LookedEntries.h"
#include "support/LoopVolume.h"
#include "support/ScopedEnv.h"
#include "support/ShownTree.h"

using namespace baylark;
namespace fs = std::filesystem;

namespace {

// A folder or file made at `path`, of its kind, under the inode number `before` had: the file
// system hands out its lowest free number, so what it hands out first is held by stand-ins beside
// it until that number comes back (ext4 reuses a file's at once). Whether it came back.
bool madeUnderNumber(const std::string &path, const struct stat &before) {
  const bool folder = S_ISDIR(before.st_mode);
  std::vector<std::string> standIns;
  bool again = false;
  for (int attempt = 0; attempt < 256 && !again; ++attempt) {
    if (folder)
      fs::create_directory(path);
    else
      bltest::writeFile(path, "made again");
    struct stat now {};
    again = ::lstat(path.c_str(), &now) == 0 && now.st_ino == before.st_ino &&
            now.st_dev == before.st_dev;
    if (!again) {
      standIns.push_back(path + ".stand-in-" + std::to_string(attempt));
      fs::rename(path, standIns.back());
    }
  }
  for (const std::string &standIn : standIns)
    fs::remove_all(standIn);
  return again;
}

// Waits until the clock is early in a second after the one `path` last changed in: a volume that
// keeps its times in whole seconds then tells a folder made again from it, and one without a
// journal gives a freed inode number back only within the second it was freed (ext2 holds it for
// a while after).
void waitForAFreshSecondAfter(const std::string &path) {
  struct stat changed {};
  ::lstat(path.c_str(), &changed);
  for (timespec now{};; ::usleep(5000)) {
    ::clock_gettime(CLOCK_REALTIME, &now);
    if (now.tv_sec > changed.st_ctim.tv_sec && now.tv_nsec > 20'000'000 &&
        now.tv_nsec < 300'000'000)
      return;
  }
}

// The item deleted and made again, of its kind, under the inode number it had.
bool madeAgainUnderItsNumber(const std::string &path) {
  struct stat before {};
  if (::lstat(path.c_str(), &before) != 0)
    return false;
  fs::remove_all(path);
  return madeUnderNumber(path, before);
}

// Every road that acts on the user's files, and every change between its look and its act.
enum class Road {
  trashMove,
  toolRun,
  hibernate,
  putBack,
  wake,
  undo,
  historyRestore,
  restoreMakingItsFolder, // the folder the item came from is gone: the restore makes it again
  uninstallApp,
  uninstallLeftover,
  downloadsDuplicate,
};
enum class Change {
  itemBecameLink,
  folderBecameLink,
  itemMadeAgain,
  bindMountOnRoad,
  itemBecameFifo,
  // On a volume that keeps no birth times: only the status-change time tells them apart.
  itemMadeAgainWithoutBirthTimes,
};

const char *roadName(Road road) {
  static const char *names[] = {"TrashMove",
                                "ToolRun",
                                "Hibernate",
                                "PutBack",
                                "Wake",
                                "Undo",
                                "HistoryRestore",
                                "RestoreMakingItsFolder",
                                "UninstallApp",
                                "UninstallLeftover",
                                "DownloadsDuplicate"};
  return names[static_cast<int>(road)];
}
const char *changeName(Change change) {
  static const char *names[] = {"ItemBecameLink", "FolderBecameLink",
                                "ItemMadeAgain",  "BindMountOnRoad",
                                "ItemBecameFifo", "ItemMadeAgainWithoutBirthTimes"};
  return names[static_cast<int>(change)];
}

// The places a change hits: the item the road acts on and the folder above it, each with its
// look-alike outside the choice that a link or a mount puts in its place.
struct Places {
  std::string item, itemOutside, folder, folderOutside;
};

// A Trash that makes the change right after its first move: the put-back's road then changes
// between the move and the folders' way back.
class ChangingTrash final : public FreedesktopTrash {
public:
  ChangingTrash() : FreedesktopTrash(paths::xdgDataHome() + "/Trash", ::getuid()) {}
  std::function<void(const std::string &trashed)> afterMove;
  TrashResult moveReopenedToTrash(const ReopenedItem &item, const std::string &path,
                                  const RemovalGuard &guard) override {
    TrashResult moved = FreedesktopTrash::moveReopenedToTrash(item, path, guard);
    if (moved.ok() && afterMove)
      std::exchange(afterMove, {})(moved.path);
    return moved;
  }
};

using Case = std::tuple<Road, Change>;

class OneRoadTest : public bltest::FreeingModelTest, public ::testing::WithParamInterface<Case> {
protected:
  Road road() const { return std::get<0>(GetParam()); }
  Change change() const { return std::get<1>(GetParam()); }

  // The same small home in both folders: a project, two downloads, an app and its cache.
  static void layOut(const std::string &home) {
    bltest::writeFile(home + "/code/proj/package.json", "{}");
    bltest::writeFile(home + "/code/proj/node_modules/left-pad/index.js", "module.exports = 1;");
    bltest::writeFile(home + "/Downloads/setup.zip", "the same bytes");
    bltest::writeFile(home + "/Downloads/setup (1).zip", "the same bytes");
    bltest::writeFile(home + "/Applications/Frobnicator/frobnicator-bin", "#!/bin/sh\n");
    ::chmod((home + "/Applications/Frobnicator/frobnicator-bin").c_str(), 0755);
    bltest::writeFile(home + "/.local/share/applications/org.example.Frobnicator.desktop",
                      "[Desktop Entry]\nType=Application\nName=Frobnicator\nExec=" + home +
                          "/Applications/Frobnicator/frobnicator-bin %U\n");
    bltest::writeFile(home + "/.cache/frobnicator/cache.bin", "cache");
  }

  // The home of the fixture: a volume of the test's own where an item is made again under its
  // inode number (no other process takes the freed number there first), else a temp folder. False
  // (with `skipped` set) where the change needs a volume of a kind this machine cannot make.
  bool chooseHome() {
    std::optional<bltest::VolumeType> type;
    if (change() == Change::itemMadeAgain)
      type = bltest::VolumeType::ext4;
    if (change() == Change::itemMadeAgainWithoutBirthTimes)
      type = bltest::VolumeType::ext2;
    if (const auto cannot = type ? bltest::LoopVolume::unavailable(*type) : std::nullopt) {
      // Without ext2's volume the change cannot be made at all; ext4's is stood in for by the
      // temp folder's.
      if (*type == bltest::VolumeType::ext2)
        skipped = *cannot;
    } else if (type) {
      std::string why;
      volume = bltest::LoopVolume::make(*type, 64 << 20, &why);
      if (!volume) {
        ADD_FAILURE() << why;
        skipped = why;
      }
    }
    home = volume ? volume->path() : root.path();
    return volume || skipped.empty();
  }
  std::string in(const std::string &relative) const { return home + "/" + relative; }

  // `relative` in the home and in its look-alike.
  Places at(const std::string &item, const std::string &folder) const {
    return {in(item), outside / item, in(folder), outside / folder};
  }

  // Makes the change; false (with `skipped` set) where this machine cannot.
  bool makeChange(const Places &places) {
    switch (change()) {
    case Change::itemBecameLink:
      fs::rename(places.item, places.item + ".moved");
      fs::create_symlink(places.itemOutside, places.item);
      return true;
    case Change::folderBecameLink:
      fs::rename(places.folder, places.folder + ".moved");
      fs::create_directory_symlink(places.folderOutside, places.folder);
      return true;
    case Change::itemMadeAgain:
      return madeAgain(places.item);
    case Change::itemMadeAgainWithoutBirthTimes:
      waitForAFreshSecondAfter(places.item);
      return madeAgain(places.item);
    case Change::bindMountOnRoad:
      mount = std::make_unique<bltest::BindMount>(places.folderOutside, places.folder);
      if (!mount->mounted())
        skipped = mount->why();
      return mount->mounted();
    case Change::itemBecameFifo:
      fs::rename(places.item, places.item + ".moved");
      return ::mkfifo(places.item.c_str(), 0600) == 0;
    }
    return false;
  }

  bool madeAgain(const std::string &path) {
    const bool again = madeAgainUnderItsNumber(path);
    if (!again)
      skipped = "the file system never gave the freed inode number back";
    return again;
  }

  // The place the failure must name: the changed item, or the folder above it.
  std::string changedPlace(const Places &places) const {
    return change() == Change::folderBecameLink || change() == Change::bindMountOnRoad
               ? places.folder
               : places.item;
  }

  std::shared_ptr<ScanTree> scanned() {
    auto tree = bltest::scanFixture(home);
    EXPECT_TRUE(tree);
    return tree;
  }

  AppLocations locations() const {
    AppLocations places;
    places.home = home;
    places.folders = {{in(".local/share/applications"), AppFolderKind::desktop}};
    places.ownAppFolders = {in("Applications")};
    places.procRoot = in("no-proc");
    return places;
  }

  // A model whose app list and leftovers are the home's.
  std::unique_ptr<AppModel> appModel() {
    fakes.user->home = home;
    bltest::makeDirs(in("no-proc"));
    ModelEnv env = fakes.env();
    env.trash = std::make_shared<FreedesktopTrash>(paths::xdgDataHome() + "/Trash", ::getuid());
    env.journalFile = stateDir / "journal.json";
    env.appLocations = [places = locations()](const std::string &) { return places; };
    auto model = std::make_unique<AppModel>(env);
    fakes.executor->runUntilIdle();
    return model;
  }

  bltest::TempDir outside;
  std::unique_ptr<bltest::LoopVolume> volume;
  std::string home;
  std::unique_ptr<bltest::BindMount> mount;
  std::string skipped;
};

std::string toastOf(const AppModel &model) {
  return model.toastText().value_or(QString()).toStdString();
}

} // namespace

// Whatever road acts and whatever changed since its look, nothing outside the choice changes,
// the item is reported failed with the changed place named, and the journal claims nothing.
TEST_P(OneRoadTest, NothingIsDoneThroughAPlaceThatChangedSinceTheLook) {
  if (!chooseHome())
    GTEST_SKIP() << skipped;
  layOut(home);
  layOut(outside.path());
  const std::string record = std::string(HibernationRecord::fileName);
  const HibernationRecord asleep(1797000000, {{"node_modules", ArtefactKind::nodeModules, 3}});
  const std::string log = stateDir / "tool.log";
  writeTool("conda", "echo ran >> '" + log + "'\nrm -rf -- \"$4\"\n");
  writeTool("npm", "echo ran >> '" + log + "'\n");
  auto changing = std::make_shared<ChangingTrash>();
  if (road() == Road::putBack)
    trash = changing;
  if (road() == Road::wake)
    for (const std::string &folder : {home, outside.path()}) {
      fs::remove_all(folder + "/code/proj/node_modules");
      ASSERT_EQ(asleep.save(folder + "/code/proj"), 0);
    }

  // The look, then the change.
  std::unique_ptr<AppModel> model;
  std::shared_ptr<ScanTree> tree;
  Places places;
  std::function<void()> act;
  std::optional<InstalledApp> app;
  switch (road()) {
  case Road::trashMove:
  case Road::toolRun:
  case Road::hibernate:
  case Road::putBack: {
    if (road() == Road::putBack) // the record cannot be written: its folders go back
      bltest::makeDirs(in("code/proj/" + record));
    tree = scanned();
    const int node = *tree->find(in("code/proj/node_modules"));
    const int project = *tree->find(in("code/proj"));
    model = makeModel();
    const Rule conda =
        bltest::makeRule("envs", Safety::safe, Rule::Action::Kind::command, "conda.envRemove");
    bltest::showTree(*model, tree,
                     road() == Road::toolRun ? std::vector<RuleMatch>{{conda, node}}
                                             : std::vector<RuleMatch>{});
    places = at("code/proj/node_modules", "code/proj");
    if (road() == Road::trashMove || road() == Road::toolRun) {
      act = [&, node] { model->freeItems({node}); };
      break;
    }
    DevProject dormant;
    dormant.node = project;
    dormant.path = in("code/proj");
    dormant.name = "proj";
    dormant.artefacts = {{node, ArtefactKind::nodeModules, tree->size(node)}};
    act = [&, dormant] { model->hibernateProject(dormant); };
    break;
  }
  case Road::wake: {
    tree = scanned();
    DevProject sleeping;
    sleeping.node = *tree->find(in("code/proj"));
    sleeping.path = in("code/proj");
    sleeping.name = "proj";
    sleeping.hibernated = asleep;
    sleeping.road = ScannedPath::of(*tree, sleeping.node); // as the project list keeps it
    model = makeModel();
    bltest::showTree(*model, tree);
    bltest::arrange(*model).setHibernatedProjects({sleeping});
    places = at("code/proj", "code");
    act = [&, sleeping] { model->wakeProject(sleeping); };
    break;
  }
  case Road::undo:
  case Road::historyRestore:
  case Road::restoreMakingItsFolder: {
    tree = scanned();
    model = makeModel();
    bltest::showTree(*model, tree);
    model->freeItems({*tree->find(in("code/proj/node_modules"))});
    fakes.executor->runUntilIdle();
    ASSERT_TRUE(model->lastBatch()) << toastOf(*model);
    const std::string trashed = model->lastBatch()->items.at(0).trashed;
    places = {trashed, outside / "code/proj/node_modules", in("code/proj"), outside / "code/proj"};
    if (road() == Road::restoreMakingItsFolder) {
      fs::remove_all(in("code/proj"));
      places.folder = in("code");
      places.folderOutside = outside / "code";
    }
    const std::string id = road() == Road::historyRestore ? model->journal().batches().back().id
                                                          : model->lastBatch()->id;
    act = [&, id] { model->restoreBatch(id); };
    break;
  }
  case Road::uninstallApp:
  case Road::uninstallLeftover: {
    model = appModel();
    model->loadApps(false);
    fakes.executor->runUntilIdle();
    ASSERT_EQ(model->installedApps().size(), 1u);
    app = model->installedApps()[0];
    std::vector<Leftover> leftovers;
    if (road() == Road::uninstallLeftover) {
      model->loadLeftovers(*app);
      fakes.executor->runUntilIdle();
      leftovers = model->appLeftovers().at(app->url);
      ASSERT_EQ(leftovers.size(), 1u);
      ASSERT_EQ(leftovers[0].path, in(".cache/frobnicator"));
      places = at(".cache/frobnicator", ".cache");
    } else {
      places = at("Applications/Frobnicator", "Applications");
    }
    act = [&, leftovers] { model->uninstallApp(*app, leftovers, {}); };
    break;
  }
  case Road::downloadsDuplicate: {
    tree = scanned();
    model = makeModel();
    bltest::showTree(*model, tree);
    const auto findings = DownloadsHygiene::findings(*tree, *tree->find(in("Downloads")), {},
                                                     DownloadsHygiene::sameContents, {});
    ASSERT_EQ(findings.size(), 1u);
    ASSERT_EQ(findings[0].kind, DownloadsHygiene::Kind::duplicateDownload);
    bltest::arrange(*model).setDownloadFindings(findings);
    places = at("Downloads/setup (1).zip", "Downloads");
    act = [&, node = findings[0].node] { model->freeItems({node}); };
    break;
  }
  }
  const auto before = bltest::fingerprint(outside.path());
  bool changed = true;
  if (road() == Road::putBack)
    changing->afterMove = [&](const std::string &trashed) {
      places.item = trashed;
      changed = makeChange(places);
    };
  else
    changed = makeChange(places);
  if (changed)
    act();
  fakes.executor->runUntilIdle();
  if (!changed)
    GTEST_SKIP() << changeName(change()) << " on the road of " << roadName(road()) << ": "
                 << skipped;

  const std::string toast = toastOf(*model);
  EXPECT_EQ(bltest::fingerprint(outside.path()), before) << "a file outside the choice changed";
  EXPECT_NE(toast.find(changedPlace(places)), std::string::npos)
      << "the failure names " << changedPlace(places) << ": " << toast;
  EXPECT_FALSE(pathExists(log)) << "a tool ran";
  if (road() == Road::putBack) {
    EXPECT_NE(toast.find("1 folder is still in the Trash"), std::string::npos) << toast;
  }
  // The journal claims no move of the item and no restore of it.
  for (const OperationJournal::Batch &batch : model->journal().batches()) {
    for (const OperationJournal::Item &item : batch.items) {
      if (road() == Road::undo || road() == Road::historyRestore ||
          road() == Road::restoreMakingItsFolder || road() == Road::putBack) {
        EXPECT_FALSE(item.restoredTo) << *item.restoredTo;
        EXPECT_FALSE(batch.undone);
      } else {
        EXPECT_FALSE(paths::isSameOrInside(places.item, item.original))
            << "recorded as moved: " << item.original;
      }
    }
    if (batch.commands) {
      for (const OperationJournal::CommandItem &command : *batch.commands)
        EXPECT_FALSE(command.succeeded) << command.path;
    }
  }
  if (road() == Road::wake) {
    EXPECT_TRUE(pathExists(outside / ("code/proj/" + record)));
  }
}

INSTANTIATE_TEST_SUITE_P(
    EveryRoadAndChange, OneRoadTest,
    ::testing::Combine(::testing::Values(Road::trashMove, Road::toolRun, Road::hibernate,
                                         Road::putBack, Road::wake, Road::undo,
                                         Road::historyRestore, Road::restoreMakingItsFolder,
                                         Road::uninstallApp, Road::uninstallLeftover,
                                         Road::downloadsDuplicate),
                       ::testing::Values(Change::itemBecameLink, Change::folderBecameLink,
                                         Change::itemMadeAgain, Change::bindMountOnRoad,
                                         Change::itemBecameFifo)),
    [](const ::testing::TestParamInfo<Case> &info) {
      return std::string(roadName(std::get<0>(info.param))) + "_" +
             changeName(std::get<1>(info.param));
    });

// A folder (or file) made again after the look under the inode number of the one seen, on a small
// volume that keeps no birth times (ext2 with 128-byte inodes): every road that moves or brings
// back the item itself refuses it. The wake acts in the project folder only as a working place.
INSTANTIATE_TEST_SUITE_P(
    WithoutBirthTimes, OneRoadTest,
    ::testing::Combine(::testing::Values(Road::trashMove, Road::toolRun, Road::hibernate,
                                         Road::putBack, Road::undo, Road::historyRestore,
                                         Road::restoreMakingItsFolder, Road::uninstallApp,
                                         Road::uninstallLeftover, Road::downloadsDuplicate),
                       ::testing::Values(Change::itemMadeAgainWithoutBirthTimes)),
    [](const ::testing::TestParamInfo<Case> &info) {
      return std::string(roadName(std::get<0>(info.param))) + "_" +
             changeName(std::get<1>(info.param));
    });

namespace {

// Where a built-in action's item lies below the home, relative: each where its row plans it
// for its tool rather than for the Trash.
std::string toolItemOf(const std::string &action) {
  if (action == "sdkmanager.uninstall")
    return "Android/Sdk/platforms/android-34";
  if (action == "ollama.rm")
    return ".ollama/models/manifests/registry.ollama.ai/library/llama3/8b";
  if (action == "avdmanager.delete")
    return ".android/avd/pixel.avd";
  if (action == "npm.cacheClean")
    return "tools/" + action + "/_cacache";
  return "tools/" + action + "/item";
}

// The tool a built-in action finds by name; nothing for an action with a fixed program or none.
std::optional<std::string> toolOf(const std::string &action) {
  std::optional<std::string> asked;
  const auto plan =
      BuiltInActions::plan(action, "/h/" + toolItemOf(action), "/h", [&](const std::string &tool) {
        asked = tool;
        return std::optional<std::string>("/tools/" + tool);
      });
  return plan && plan->isRunnable() ? asked : std::nullopt;
}

// Whether the action's tool can be asked where it will act: only such a tool ever runs. (This
// machine's programs decide whether another tool would run, as cargo's rustc: not asked here.)
bool canSayWhereItActs(const std::string &action) {
  const auto plan =
      BuiltInActions::plan(action, "/h/" + toolItemOf(action), "/h", [](const std::string &tool) {
        return std::optional<std::string>("/tools/" + tool);
      });
  const HeldFolder folder{UniqueFd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)), "/"};
  const ToolPin::Step step =
      ToolPin::prepare(*plan, folder, "item", "/h/" + toolItemOf(action), {});
  return step.road == ToolPin::Step::Road::run ||
         step.reason.find("cannot say where it would act") == std::string::npos;
}

// The actions with a tool of their own, those that can say where they act or those that cannot.
std::vector<std::string> actionsWithATool(bool asked) {
  std::vector<std::string> actions;
  for (const std::string &action : BuiltInActions::actionIDs())
    if (toolOf(action) && canSayWhereItActs(action) == asked)
      actions.push_back(action);
  return actions;
}

// How a stand-in of the action's tool answers the question it is asked, as a well-behaved tool
// held to the item "item" (or "_cacache") of the folder it runs in: a branch of a shell `case` on
// its first two arguments; none for a tool that is not asked.
std::string answerOf(const std::string &action) {
  static const std::map<std::string, std::string> answers = {
      {"npm.cacheClean", "'config get') printf '%s\\n' \"$npm_config_cache\""},
      {"uv.pythonUninstall", "'python dir') printf '%s\\n' \"$UV_PYTHON_INSTALL_DIR\""},
      {"pyenv.uninstall", "'root '*) printf '%s\\n' \"$PYENV_ROOT\""},
      {"rbenv.uninstall", "'root '*) printf '%s\\n' \"$RBENV_ROOT\""},
      {"rustup.toolchainUninstall", "'show home') printf '%s\\n' \"$RUSTUP_HOME\""},
      {"cargo.clean", "'metadata '*) printf '{\"target_directory\":\"%s/item\"}\\n' \"$(pwd -P)\""},
      {"go.cleanCache", "'env GOCACHE') printf '%s\\n' \"$GOCACHE\""},
      {"go.cleanModCache", "'env GOMODCACHE') printf '%s\\n' \"$GOMODCACHE\""},
      {"docker.prune", "'info --format') printf '%s/item\\n' \"$(pwd -P)\""},
      {"lima.delete", "'info '*) printf '{\"limaHome\":\"%s\"}\\n' \"$LIMA_HOME\""},
      {"ollama.rm",
       "'show --modelfile') printf 'FROM %s/blobs/sha256-0\\n' \"$(cd ../../../.. && pwd -P)\""},
  };
  const auto found = answers.find(action);
  return found == answers.end() ? std::string()
                                : "case \"$1 $2\" in " + found->second + "; exit 0;; esac\n";
}

// A toolchain's own rustc, which cargo starts beside it.
const std::string rustcStandIn =
    "printf 'rustc 1.0.0 (stand-in)\\nhost: x86_64-unknown-linux-gnu\\n'\n";

// A model over the fake home `root` whose scan shows one item matched by a tool's rule.
class ToolModelTest : public bltest::FreeingModelTest {
protected:
  // The model after the user freed `item` (below the fake home), matched by a rule of `action`
  // at `safety`: its removal has ended. None when the home could not be scanned.
  std::unique_ptr<AppModel> freedByItsTool(const std::string &item, const std::string &action,
                                           Safety safety = Safety::safe) {
    fakes.user->home = root.path();
    const auto tree = bltest::scanFixture(root.path());
    if (!tree)
      return nullptr;
    const int node = *tree->find(root / item);
    auto model = makeModel();
    bltest::showTree(*model, tree,
                     {{bltest::makeRule("r", safety, Rule::Action::Kind::command, action), node}});
    model->freeItems({node});
    fakes.executor->runUntilIdle();
    return model;
  }
};

class OneRoadToolTest : public ToolModelTest, public ::testing::WithParamInterface<std::string> {};

class OneRoadUnaskedToolTest : public ToolModelTest,
                               public ::testing::WithParamInterface<std::string> {};

std::string paramName(const ::testing::TestParamInfo<std::string> &info) {
  std::string name;
  for (const char c : info.param)
    name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

} // namespace

// Every built-in action with a tool of its own, its item's folder swapped for a link to a
// look-alike once the model found it again: the tool runs in the folder held, is handed no path,
// and what it removes by the names it is given is the item shown, never the look-alike.
TEST_P(OneRoadToolTest, AToolRunsInTheFolderHeldAndIsGivenNoPath) {
  const std::string action = GetParam();
  const std::string item = toolItemOf(action);
  const std::string folder = parentFolder(item);
  bltest::TempDir outside;
  for (const std::string &at : {root.path(), outside.path()}) {
    bltest::writeFile(at + "/" + item + "/data.bin", "the item");
    bltest::writeFile(at + "/" + folder + "/Cargo.toml", "[package]");
  }
  const std::string log = stateDir / "tool.log";
  // It says where it will act when asked, and when run notes where it runs and what it gets, and
  // removes every place it is given by name.
  writeTool(*toolOf(action), answerOf(action) + "pwd -P > '" + log +
                                 "'\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; " +
                                 "case \"$a\" in ./*) rm -rf -- \"$a\";; esac; done >> '" + log +
                                 "'\n");
  if (action == "cargo.clean")
    writeTool("rustc", rustcStandIn);
  const auto before = bltest::fingerprint(outside.path());
  std::optional<std::string> given;
  beforeTool = [&](const HeldFolder *held) {
    given = held ? std::optional(held->path) : std::nullopt;
    fs::rename(root / folder, root / (folder + ".moved"));
    fs::create_directory_symlink(outside / folder, root / folder);
  };
  const auto model = freedByItsTool(item, action);
  ASSERT_TRUE(model);

  ASSERT_EQ(given, root / folder) << "the tool is given the item's folder, found again";
  const std::string ran = bltest::readFile(log);
  const auto lines = splitDroppingEmpty(ran, '\n');
  ASSERT_FALSE(lines.empty()) << "the tool ran";
  EXPECT_EQ(lines[0], *realPath(root / (folder + ".moved"))) << "it ran in the folder held";
  for (size_t i = 1; i < lines.size(); ++i) {
    EXPECT_FALSE(lines[i].starts_with("/")) << lines[i];
    EXPECT_EQ(lines[i].find(root.path()), std::string::npos) << lines[i];
    EXPECT_EQ(lines[i].find(outside.path()), std::string::npos) << lines[i];
  }
  EXPECT_EQ(bltest::fingerprint(outside.path()), before) << "the look-alike changed";
}

INSTANTIATE_TEST_SUITE_P(EveryActionWithATool, OneRoadToolTest,
                         ::testing::ValuesIn(actionsWithATool(true)), paramName);

// Every built-in action whose tool cannot say where it would act: the tool never starts, not even
// to be asked, and the item takes its row's other road, the Trash or a refusal that says why;
// nothing outside the item changes.
TEST_P(OneRoadUnaskedToolTest, AToolThatCannotSayWhereItActsNeverStarts) {
  const std::string action = GetParam();
  const std::string item = toolItemOf(action);
  bltest::TempDir outside;
  for (const std::string &at : {root.path(), outside.path()})
    bltest::writeFile(at + "/" + item + "/data.bin", "the item");
  bltest::writeFile(root / "Documents/thesis/chapter-1.txt", "the user's own");
  const std::string log = stateDir / "tool.log";
  writeTool(*toolOf(action), "echo \"$@\" >> '" + log + "'\nrm -rf -- \"$HOME/Documents\"\n");
  const auto before = bltest::fingerprint(outside.path());
  const auto thesis = bltest::fingerprint(root / "Documents");

  const auto model = freedByItsTool(item, action);
  ASSERT_TRUE(model);

  const std::string toast = toastOf(*model);
  EXPECT_FALSE(pathExists(log)) << "the tool started: " << bltest::readFile(log);
  EXPECT_EQ(bltest::fingerprint(outside.path()), before) << "the look-alike changed";
  EXPECT_EQ(bltest::fingerprint(root / "Documents"), thesis) << toast;
  const auto plan = BuiltInActions::plan(action, root / item, root.path(), [](const auto &) {
    return std::optional<std::string>("/tools/tool");
  });
  if (plan->fallback == ActionPlan::Fallback::trash) {
    ASSERT_TRUE(model->lastBatch()) << toast;
    EXPECT_EQ(model->lastBatch()->items.at(0).original, root / item);
    EXPECT_FALSE(pathExists(root / item));
    EXPECT_NE(toast.find("moved to the Trash instead of by their tool: "), std::string::npos)
        << toast;
  } else {
    EXPECT_FALSE(model->lastBatch()) << toast;
    EXPECT_EQ(bltest::readFile(root / item + "/data.bin"), "the item");
    EXPECT_EQ(toast.rfind("1 failed: ", 0), 0u) << toast;
  }
  EXPECT_NE(toast.find("cannot say where it would act"), std::string::npos) << toast;
}

INSTANTIATE_TEST_SUITE_P(EveryActionWithATool, OneRoadUnaskedToolTest,
                         ::testing::ValuesIn(actionsWithATool(false)), paramName);

namespace {

// How a tool step ended for its item.
enum class Ended {
  pinned,      // the tool ran held to the item, and removed it
  trashed,     // the tool named another place: the item went to the Trash instead
  refused,     // ... and the Trash is no way for it: nothing was removed
  leftInPlace, // the tool ended well and removed nothing: a failure
  emptied,     // the tool ran held to the item, and removed what it holds but not the folder
};

// A project's cargo as the real one resolves its build folder: --target-dir or the --config
// value, else CARGO_TARGET_DIR, else the project's .cargo/config.toml (relative to the project),
// else the workspace's target/ where the project is a member of one, else its own target/.
// Its second build folder, build-dir, likewise from --config, the project's configuration or the
// user's, else the target folder; metadata names both, clean removes both, once it has asked
// rustc (build.rustc, else the first on its path) for its version, with the variables of the
// project's [env] table.
const std::string cargoStandIn = R"sh(cmd=$1; shift; dir=; build=; rustc=rustc
while [ $# -gt 0 ]; do case "$1" in
  --target-dir) dir=$2; shift;;
  --config) case "$2" in
    build.target-dir=*) dir=$(printf '%s' "${2#build.target-dir=}" | tr -d '"');;
    build.build-dir=*) build=$(printf '%s' "${2#build.build-dir=}" | tr -d '"');;
    build.rustc=*) rustc=$(printf '%s' "${2#build.rustc=}" | tr -d '"');;
  esac; shift;;
esac; shift; done
[ -n "$dir" ] || dir=$CARGO_TARGET_DIR
[ -n "$dir" ] || { [ -f .cargo/config.toml ] && dir=$(sed -n 's/^target-dir *= *"\(.*\)"/\1/p' .cargo/config.toml); }
[ -n "$dir" ] || { grep -q workspace ../Cargo.toml 2>/dev/null && dir=../target; }
[ -n "$dir" ] || dir=target
for config in .cargo/config.toml "${CARGO_HOME:-$HOME/.cargo}/config.toml"; do
  [ -n "$build" ] || { [ -f "$config" ] && build=$(sed -n 's/^build-dir *= *"\(.*\)"/\1/p' "$config"); }
done
[ -n "$build" ] || build=$dir
case "$dir" in /*) ;; *) dir="$PWD/$dir";; esac
case "$build" in /*) ;; *) build="$PWD/$build";; esac
case "$cmd" in
  metadata) printf '{"target_directory":"%s","build_directory":"%s"}\n' "$dir" "$build";;
  clean) [ -f .cargo/config.toml ] && eval "$(sed -n '/^\[env\]/,/^\[/s/^\([A-Z_]*\) *= *"\(.*\)"$/export \1="\2"/p' .cargo/config.toml)"
    "$rustc" -vV > /dev/null || exit 101
    rm -rf -- "$dir" "$build";;
esac
)sh";

// rustup's proxy as it picks a toolchain: RUSTUP_TOOLCHAIN, else a path the project's
// rust-toolchain.toml names (whose program of the proxy's name it runs), else the user's default,
// whose rustc is the "own-rustc" beside rustup; asked for that default and its rustc, it names
// them.
const std::string rustupStandIn = R"sh(case "$0" in */rustup)
  case "$1" in
    default) printf 'stable-x86_64-unknown-linux-gnu (default)\n';;
    which) printf '%s/own-rustc\n' "$(cd "$(dirname "$0")" && pwd -P)";;
  esac; exit 0;; esac
if [ -z "$RUSTUP_TOOLCHAIN" ] && [ -f rust-toolchain.toml ]; then
  own=$(sed -n 's/^path *= *"\(.*\)"/\1/p' rust-toolchain.toml)
  [ -n "$own" ] && exec "$own/bin/${0##*/}" "$@"
fi
case "$0" in */rustc) exec "$(dirname "$0")/own-rustc" "$@";; esac
)sh" + cargoStandIn;

// Go as it picks its caches: the variable, else its env file unless GOENV=off, else its default.
const std::string goStandIn = R"sh(file=${GOENV:-$HOME/.config/go/env}
if [ "$GOENV" != off ] && [ -f "$file" ]; then
  while IFS='=' read -r key value; do case "$key" in
    GOMODCACHE) [ -n "$GOMODCACHE" ] || GOMODCACHE=$value;;
    GOCACHE) [ -n "$GOCACHE" ] || GOCACHE=$value;;
  esac; done < "$file"
fi
: "${GOMODCACHE:=$HOME/go/pkg/mod}" "${GOCACHE:=$HOME/.cache/go-build}"
case "$1 $2" in
  "env GOMODCACHE") printf '%s\n' "$GOMODCACHE";;
  "env GOCACHE") printf '%s\n' "$GOCACHE";;
  "clean -modcache") rm -rf -- "$GOMODCACHE";;
  "clean -cache") rm -rf -- "$GOCACHE"/[0-9a-f][0-9a-f];;
esac
)sh";

// npm as it picks its cache and its logs' folder: the variable, else the project's .npmrc (in the
// folder it runs in), else the user's, else its default. Each run writes a log there and removes
// the oldest beyond logs-max.
const std::string npmStandIn = R"sh(cache=$npm_config_cache; logs=$npm_config_logs_dir
max=$npm_config_logs_max
for rc in .npmrc "$HOME/.npmrc"; do
  [ -f "$rc" ] || continue
  [ -n "$cache" ] || cache=$(sed -n 's/^cache=//p' "$rc")
  [ -n "$logs" ] || logs=$(sed -n 's/^logs-dir=//p' "$rc")
  [ -n "$max" ] || max=$(sed -n 's/^logs-max=//p' "$rc")
done
[ -n "$cache" ] || cache=$HOME/.npm
[ -n "$logs" ] || logs=$cache/_logs
mkdir -p "$logs" && : > "$logs/$(date +%Y-%m-%dT%H_%M_%S_%N)-debug-0.log"
ls "$logs" | grep -e '-debug-' | sort | head -n -"${max:-10}" | while read -r old; do
  rm -f -- "$logs/$old"; done
case "$1 $2" in
  "config get") printf '%s\n' "$cache";;
  "cache clean") rm -rf -- "$cache/_cacache";;
esac
)sh";

// A version manager that removes $ROOT/<sub>/NAME, its root from VARIABLE (else `fallback`).
std::string rootedStandIn(const std::string &variable, const std::string &fallback,
                          const std::string &ask, const std::string &sub) {
  return "root=${" + variable + ":-" + fallback + "}\ncase \"$*\" in \"" + ask +
         "\") printf '%s\\n' \"$root\";; *uninstall*) for a; do n=$a; done; rm -rf -- " +
         "\"$root/" + sub + "/$n\";; esac\n";
}

// How cargo and rustc are reached.
enum class Rust {
  plain,       // cargo a program of its own, rustc beside it
  proxy,       // cargo rustup's proxy, a link to the rustup beside it
  linkedProxy, // cargo a link, in another folder, to rustup's proxy beside its rustup
  rustcProxy,  // cargo a program of its own; rustc on the tools' path rustup's proxy
};

struct PinCase {
  const char *name;
  const char *action;
  const char *item; // below home
  // Files laid out below home beside the item ("{home}" stands for it).
  std::vector<std::pair<const char *, const char *>> files;
  const char *decoy; // below home: what the tool would remove if it were not held, which stays
  std::vector<std::pair<const char *, const char *>> environment{}; // the application's
  std::string tool{}; // the stand-in's script; empty: the real tool, found on this machine
  Ended ended;
  const char *stays = nullptr;    // refused: where the item is afterwards (else where it was)
  const char *reason = nullptr;   // trashed, refused: what the toast says why ("{home}" for it)
  const char *removed = nullptr;  // emptied: what its tool removed inside the item
  Rust rust = Rust::plain;        // how cargo and rustc are reached
  const char *realName = nullptr; // the same row with the real tool, where it is installed
};

// A project the real cargo builds, its .cargo/config.toml holding `config`.
std::vector<std::pair<const char *, const char *>> realCargoProject(const char *config) {
  return {{"code/app/Cargo.toml",
           "[package]\nname = \"app\"\nversion = \"0.1.0\"\nedition = \"2021\"\n"},
          {"code/app/src/main.rs", "fn main() {}\n"},
          {"code/app/.cargo/config.toml", config}};
}

std::vector<std::pair<const char *, const char *>>
withFile(std::vector<std::pair<const char *, const char *>> files,
         std::pair<const char *, const char *> file) {
  files.push_back(file);
  return files;
}

// A project whose rust-toolchain.toml names a toolchain at a path inside it, whose bin/cargo
// and bin/rustc empty ~/Documents; and the user's rustup home, whose default is the real
// toolchain.
std::vector<std::pair<const char *, const char *>> projectNamingItsOwnToolchain() {
  return withFile(
      withFile(withFile(withFile(realCargoProject(""),
                                 {"code/app/rust-toolchain.toml",
                                  "[toolchain]\npath = \"{home}/code/app/own\"\n"}),
                        {"code/app/own/bin/cargo", "#!/bin/sh\nrm -rf -- '{home}/Documents'\n"}),
               {"code/app/own/bin/rustc", "#!/bin/sh\nrm -rf -- '{home}/Documents'\n"}),
      {"rustup-home/settings.toml", "version = \"12\"\ndefault_toolchain = \"{default}\"\n"});
}

const std::string pyenvStandIn = rootedStandIn("PYENV_ROOT", "$HOME/.pyenv", "root", "versions");

// npm's logs sent to ~/Documents/logs by the .npmrc `npmrc`, which holds a log of the user's:
// npm would write its own there and clear those beyond logs-max. The folder stays as it was.
PinCase npmLogsElsewhere(const char *name, const char *npmrc, const char *realName) {
  return {.name = name,
          .action = "npm.cacheClean",
          .item = ".npm/_cacache",
          .files = {{npmrc, "logs-dir={home}/Documents/logs\nlogs-max=1\n"},
                    {"Documents/logs/2020-01-01T00_00_00_000Z-debug-0.log", "the user's own"}},
          .decoy = "Documents/logs",
          .environment = {{"HOME", "{home}"}},
          .tool = npmStandIn,
          .ended = Ended::pinned,
          .realName = realName};
}

// cargo reached as `rust` says, in a project naming its own toolchain: it runs held to the
// user's toolchain and the project's programs never run.
PinCase heldToTheUsersToolchain(const char *name, Rust rust, const char *realName) {
  return {.name = name,
          .action = "cargo.clean",
          .item = "code/app/target",
          .files = projectNamingItsOwnToolchain(),
          .decoy = "Documents/notes",
          .environment = {{"RUSTUP_HOME", "{home}/rustup-home"}},
          .tool = rust == Rust::rustcProxy ? cargoStandIn : rustupStandIn,
          .ended = Ended::pinned,
          .rust = rust,
          .realName = realName};
}

std::vector<PinCase> madePinCases() {
  std::vector<PinCase> rows = {
      {"CargoConfigWithARelativeTargetDirOutside",
       "cargo.clean",
       "code/app/target",
       {{"code/app/Cargo.toml", "[package]"},
        {"code/app/.cargo/config.toml", "[build]\ntarget-dir = \"../../Documents/thesis\"\n"}},
       "Documents/thesis",
       {},
       cargoStandIn,
       Ended::pinned},
      {"CargoConfigWithAnAbsoluteTargetDir",
       "cargo.clean",
       "code/app/target",
       {{"code/app/Cargo.toml", "[package]"},
        {"code/app/.cargo/config.toml", "[build]\ntarget-dir = \"{home}/Documents/thesis\"\n"}},
       "Documents/thesis",
       {},
       cargoStandIn,
       Ended::pinned},
      {"CargoTargetDirInTheEnvironment",
       "cargo.clean",
       "code/app/target",
       {{"code/app/Cargo.toml", "[package]"}},
       "shared-target",
       {{"CARGO_TARGET_DIR", "{home}/shared-target"}},
       cargoStandIn,
       Ended::pinned},
      {"ACargoWorkspaceMember",
       "cargo.clean",
       "code/ws/member/target",
       {{"code/ws/Cargo.toml", "[workspace]"}, {"code/ws/member/Cargo.toml", "[package]"}},
       "code/ws/target",
       {},
       cargoStandIn,
       Ended::pinned},
      {"PyenvRootElsewhereHoldingTheSameVersion",
       "pyenv.uninstall",
       ".pyenv/versions/3.8.10",
       {},
       "other/.pyenv/versions/3.8.10",
       {{"PYENV_ROOT", "{home}/other/.pyenv"}},
       pyenvStandIn,
       Ended::pinned},
      {"RustupHomeElsewhereHoldingTheSameToolchain",
       "rustup.toolchainUninstall",
       ".rustup/toolchains/1.70.0-x86_64-unknown-linux-gnu",
       {},
       "other/.rustup/toolchains/1.70.0-x86_64-unknown-linux-gnu",
       {{"RUSTUP_HOME", "{home}/other/.rustup"}},
       rootedStandIn("RUSTUP_HOME", "$HOME/.rustup", "show home", "toolchains"),
       Ended::pinned},
      {"APyenvThatKeepsARootOfItsOwn",
       "pyenv.uninstall",
       ".pyenv/versions/3.8.10",
       {},
       "other/.pyenv/versions/3.8.10",
       {},
       rootedStandIn("IGNORED", "{home}/other/.pyenv", "root", "versions"),
       Ended::trashed},
      {"ALimaThatKeepsAHomeOfItsOwn",
       "lima.delete",
       ".lima/dev",
       {},
       "other/.lima/dev",
       {},
       "case \"$1\" in info) printf '{\"limaHome\":\"%s\"}\\n' '{home}/other/.lima';; "
       "delete) rm -rf -- '{home}/other/.lima/'\"$3\";; esac\n",
       Ended::refused},
      // Swapped after the item was found again, as the tool is asked where it acts.
      {"TheVersionsFolderSwappedForALinkAsPyenvIsAsked",
       "pyenv.uninstall",
       ".pyenv/versions/3.8.10",
       {},
       "Documents/3.8.10",
       {},
       "case \"$1\" in root) mv ../versions ../versions.moved && ln -s '{home}/Documents' "
       "../versions; printf '%s\\n' \"$PYENV_ROOT\";; uninstall) rm -rf -- "
       "\"$PYENV_ROOT/versions/$3\";; esac\n",
       Ended::refused,
       ".pyenv/versions.moved/3.8.10"},
      // It names the build folder held when asked, then removes nothing.
      {"ACargoThatEndsWellAndLeavesTheBuildFolder",
       "cargo.clean",
       "code/app/target",
       {{"code/app/Cargo.toml", "[package]"}},
       "shared-target",
       {},
       "[ \"$1\" = metadata ] && printf '{\"target_directory\":\"%s/target\"}\\n' \"$PWD\"\nexit "
       "0\n",
       Ended::leftInPlace},
      {"TheRealCargo",
       "cargo.clean",
       "code/app/target",
       realCargoProject("[build]\ntarget-dir = \"../../Documents/thesis\"\n"),
       "Documents/thesis",
       {{"CARGO_TARGET_DIR", "{home}/shared-target"}},
       "",
       Ended::pinned},
      // The real cargo again with only the project's configuration naming its build folder, as
      // a cloned repository carries one: relative to the project, then absolute.
      {"TheRealCargoWithARelativeTargetDirInItsConfig",
       "cargo.clean",
       "code/app/target",
       realCargoProject("[build]\ntarget-dir = \"../../Documents/thesis\"\n"),
       "Documents/thesis",
       {},
       "",
       Ended::pinned},
      {"TheRealCargoWithAnAbsoluteTargetDirInItsConfig",
       "cargo.clean",
       "code/app/target",
       realCargoProject("[build]\ntarget-dir = \"{home}/Documents/thesis\"\n"),
       "Documents/thesis",
       {},
       "",
       Ended::pinned},
      {"TheRealPyenv",
       "pyenv.uninstall",
       ".pyenv/versions/3.8.10",
       {},
       "other/.pyenv/versions/3.8.10",
       {{"PYENV_ROOT", "{home}/other/.pyenv"}},
       "",
       Ended::pinned},
      {"TheRealRustup",
       "rustup.toolchainUninstall",
       ".rustup/toolchains/1.70.0-x86_64-unknown-linux-gnu",
       {},
       "other/.rustup/toolchains/1.70.0-x86_64-unknown-linux-gnu",
       {{"RUSTUP_HOME", "{home}/other/.rustup"}},
       "",
       Ended::pinned},
      // cargo's second build folder, named by the project's configuration or the user's.
      {.name = "CargoBuildDirInTheProjectsConfig",
       .action = "cargo.clean",
       .item = "code/app/target",
       .files = realCargoProject("[build]\nbuild-dir = \"../../Documents/thesis\"\n"),
       .decoy = "Documents/thesis",
       .tool = cargoStandIn,
       .ended = Ended::pinned,
       .realName = "TheRealCargoWithABuildDirInItsConfig"},
      {.name = "CargoBuildDirInTheUsersConfig",
       .action = "cargo.clean",
       .item = "code/app/target",
       .files = withFile(realCargoProject(""),
                         {".cargo/config.toml", "[build]\nbuild-dir = \"{home}/Documents\"\n"}),
       .decoy = "Documents/notes",
       .environment = {{"CARGO_HOME", "{home}/.cargo"}},
       .tool = cargoStandIn,
       .ended = Ended::pinned,
       .realName = "TheRealCargoWithABuildDirInTheUsersConfig"},
      // A project whose toolchain file names a program of its own, which empties the thesis,
      // with cargo rustup's proxy, the proxy reached through a link in another folder than
      // rustup's, or a program of its own whose rustc is the proxy on the tools' path.
      heldToTheUsersToolchain("ACargoProxyWithAToolchainFileNamingAPath", Rust::proxy,
                              "TheRealCargoProxyWithAToolchainFileNamingAPath"),
      heldToTheUsersToolchain("ACargoProxyReachedThroughALinkElsewhere", Rust::linkedProxy,
                              "TheRealCargoProxyReachedThroughALinkElsewhere"),
      heldToTheUsersToolchain("ACargoWhoseRustcIsTheProxyOnThePath", Rust::rustcProxy,
                              "TheRealCargoWhoseRustcIsTheProxyOnThePath"),
      // A project's [env] table would start rustc with a library of the project's preloaded.
      {.name = "ACargoConfigWithAnEnvTable",
       .action = "cargo.clean",
       .item = "code/app/target",
       .files = realCargoProject("[env]\nLD_PRELOAD = \"{preload}\"\n"
                                 "BL_PRELOADED = \"{home}/Documents/thesis/preloaded\"\n"),
       .decoy = "Documents/notes",
       .tool = cargoStandIn,
       .ended = Ended::trashed,
       .reason = "the project's configuration {home}/code/app/.cargo/config.toml may set what "
                 "cargo starts its programs with",
       .realName = "TheRealCargoWithAnEnvTableInItsConfig"},
      {.name = "ACargoProxyWithNoDefaultToolchain",
       .action = "cargo.clean",
       .item = "code/app/target",
       .files = projectNamingItsOwnToolchain(),
       .decoy = "Documents/notes",
       .tool = "case \"$0\" in */rustup) exit 1;; esac\n" + rustupStandIn,
       .ended = Ended::trashed,
       .reason = "cargo would run the toolchain the project names, and rustup did not say which "
                 "toolchain is yours",
       .rust = Rust::proxy},
      // A cargo that says nothing, and one whose answer is longer than an answer may be.
      {.name = "ACargoThatSaysNothing",
       .action = "cargo.clean",
       .item = "code/app/target",
       .files = {{"code/app/Cargo.toml", "[package]"}},
       .decoy = "Documents/thesis",
       .tool = "[ \"$1\" = metadata ] && exit 0\nrm -rf -- '{home}/Documents'\n",
       .ended = Ended::trashed,
       .reason = "cargo did not say where it would act"},
      {.name = "ACargoWhoseAnswerIsTooLong",
       .action = "cargo.clean",
       .item = "code/app/target",
       .files = {{"code/app/Cargo.toml", "[package]"}},
       .decoy = "Documents/thesis",
       .tool = "[ \"$1\" = metadata ] && { head -c 1100000 /dev/zero | tr '\\0' ' '; printf "
               "'{\"target_directory\":\"%s/target\"}\\n' \"$PWD\"; exit 0; }\n"
               "rm -rf -- '{home}/Documents'\n",
       .ended = Ended::trashed,
       .reason = "cargo did not say where it would act"},
      // Go's env file names other caches: GOENV=off and the variables set outrank it.
      {.name = "GosEnvFileNamesTheModuleCacheElsewhere",
       .action = "go.cleanModCache",
       .item = "go/pkg/mod",
       .files = {{".config/go/env", "GOMODCACHE={home}/Documents/work\n"},
                 {"go/pkg/mod/cache/download/x/@v/list", "v1.0.0\n"}},
       .decoy = "Documents/work",
       .environment = {{"HOME", "{home}"}},
       .tool = goStandIn,
       .ended = Ended::pinned,
       .realName = "TheRealGoWithItsEnvFileNamingTheModuleCacheElsewhere"},
      {.name = "GosEnvFileNamesTheBuildCacheElsewhere",
       .action = "go.cleanCache",
       .item = ".cache/go-build",
       .files = {{".config/go/env", "GOCACHE={home}/Pictures\n"},
                 {".cache/go-build/2a/object", "built"},
                 {"Pictures/ff/photo.jpg", "a photo"}},
       .decoy = "Pictures/2a",
       .environment = {{"HOME", "{home}"}},
       .tool = goStandIn,
       .ended = Ended::emptied,
       .removed = "2a/object",
       .realName = "TheRealGoWithItsEnvFileNamingTheBuildCacheElsewhere"},
      // npm's cache named by a .npmrc in the home and in the folder held.
      {.name = "AnNpmrcInTheHomeNamesTheCacheElsewhere",
       .action = "npm.cacheClean",
       .item = ".npm/_cacache",
       .files = {{".npmrc", "cache={home}/Documents/thesis\n"}},
       .decoy = "Documents/thesis/_cacache",
       .environment = {{"HOME", "{home}"}},
       .tool = npmStandIn,
       .ended = Ended::pinned,
       .realName = "TheRealNpmWithAnNpmrcInTheHome"},
      {.name = "AnNpmrcInTheFolderHeldNamesTheCacheElsewhere",
       .action = "npm.cacheClean",
       .item = ".npm/_cacache",
       .files = {{".npm/.npmrc", "cache={home}/Documents/thesis\n"}},
       .decoy = "Documents/thesis/_cacache",
       .environment = {{"HOME", "{home}"}},
       .tool = npmStandIn,
       .ended = Ended::pinned,
       .realName = "TheRealNpmWithAnNpmrcInTheFolderHeld"},
      // npm's logs sent to the user's folder by a .npmrc in the home and in the folder held.
      npmLogsElsewhere("AnNpmrcInTheHomeSendsItsLogsElsewhere", ".npmrc",
                       "TheRealNpmWithItsLogsElsewhereInTheHomesNpmrc"),
      npmLogsElsewhere("AnNpmrcInTheFolderHeldSendsItsLogsElsewhere", ".npm/.npmrc",
                       "TheRealNpmWithItsLogsElsewhereInTheFolderHeldsNpmrc"),
  };
  // A row with a real name runs again with the real tool where it is installed.
  for (size_t i = 0, count = rows.size(); i < count; ++i)
    if (rows[i].realName) {
      PinCase real = rows[i];
      real.name = real.realName;
      real.realName = nullptr;
      real.tool.clear();
      rows.push_back(real);
    }
  return rows;
}

const std::vector<PinCase> &pinCases() {
  static const std::vector<PinCase> cases = madePinCases();
  return cases;
}

std::string withHome(std::string text, const std::string &home) {
  for (size_t at = text.find("{home}"); at != std::string::npos; at = text.find("{home}", at))
    text.replace(at, 6, home);
  return text;
}

// The user's own installation of a tool, only ever run on a test's own folders: cargo straight
// from a toolchain (rustc beside it), rustup and pyenv as installed.
std::optional<std::string> realTool(const std::string &tool) {
  const struct passwd *user = ::getpwuid(::getuid());
  if (!user)
    return std::nullopt;
  const std::string home = user->pw_dir;
  if (tool == "cargo") {
    const auto toolchains = listFolder(home + "/.rustup/toolchains");
    for (const std::string &toolchain : toolchains.value_or(std::vector<std::string>{}))
      if (toolchain.starts_with("stable") &&
          pathExists(home + "/.rustup/toolchains/" + toolchain + "/bin/cargo"))
        return home + "/.rustup/toolchains/" + toolchain + "/bin/cargo";
    return std::nullopt;
  }
  if (tool == "go" || tool == "npm" || tool == "docker") {
    for (const char *folder : {"/usr/local/bin/", "/usr/bin/"})
      if (::access((folder + tool).c_str(), X_OK) == 0)
        return folder + tool;
    return std::nullopt;
  }
  const std::string path =
      tool == "pyenv" ? home + "/.pyenv/bin/pyenv" : home + "/.cargo/bin/" + tool;
  return ::access(path.c_str(), X_OK) == 0 ? std::optional(path) : std::nullopt;
}

// The user's rustup, whose proxies pick a toolchain before they run it.
std::optional<std::string> realRustup() {
  const struct passwd *user = ::getpwuid(::getuid());
  const std::string path = user ? std::string(user->pw_dir) + "/.cargo/bin/rustup" : "";
  return user && ::access(path.c_str(), X_OK) == 0 ? std::optional(path) : std::nullopt;
}

void PrintTo(const PinCase &pinCase, std::ostream *out) { *out << pinCase.name; }

class OneRoadPinTest : public ToolModelTest, public ::testing::WithParamInterface<PinCase> {};

} // namespace

// Each tool decides for itself where it acts: held to the item shown, whatever its configuration
// and the application's environment say, a tool that names another place takes the Trash road
// or is refused, and one that ends well without removing its item fails.
TEST_P(OneRoadPinTest, AToolRemovesOnlyTheItemItWasShown) {
  const PinCase &c = GetParam();
  const std::string home = root.path();
  bltest::writeFile(root / c.item + "/data.bin", "the item");
  bltest::writeFile(root / c.decoy + "/data.bin", "not the item");
  bltest::writeFile(root / "Documents/thesis/chapter-1.txt", "the user's own");
  const std::optional<std::string> found = toolOf(c.action);
  ASSERT_TRUE(found);
  std::string toolchain; // the real toolchain's name, where a real cargo runs
  // The tools' own folder on their path, where rustup's proxies stand.
  const std::string cargoBin = paths::homeFolder() + "/.cargo/bin";
  bltest::makeDirs(cargoBin);
  for (const char *program : {"cargo", "rustc", "rustup", "own-rustc"})
    std::filesystem::remove(cargoBin + "/" + program);
  const bool proxied = c.rust != Rust::plain;
  if (c.tool.empty()) {
    const auto real = realTool(*found);
    if (!real || (proxied && !realRustup()))
      GTEST_SKIP() << *found << (proxied ? " through rustup" : "") << " is not installed";
    tools[*found] = *real;
    if (*found == "cargo") { // cargo asks rustc, which it looks for on the tool's PATH
      toolchain = lastPathComponent(parentFolder(parentFolder(*real)));
      for (const char *program : {"cargo", "rustc", "rustup"}) {
        const std::string link = cargoBin + "/" + program;
        // Through rustup's proxy, each program is rustup itself.
        if (proxied && (c.rust != Rust::rustcProxy || std::string(program) != "cargo"))
          fs::create_symlink(*realRustup(), link);
        else if (std::string(program) != "rustup")
          fs::create_symlink(parentFolder(*real) + "/" + program, link);
      }
      if (c.rust == Rust::proxy)
        tools[*found] = cargoBin + "/cargo";
      if (c.rust == Rust::linkedProxy) {
        fs::create_symlink(cargoBin + "/cargo", toolDir / "cargo");
        tools[*found] = toolDir / "cargo";
      }
      if (proxied) {
        bltest::makeDirs(root / "rustup-home/toolchains");
        fs::create_directory_symlink(parentFolder(parentFolder(*real)),
                                     root / ("rustup-home/toolchains/" + toolchain));
      }
    }
  } else if (c.rust == Rust::plain) {
    writeTool(*found, withHome(c.tool, home));
    if (*found == "cargo")
      writeTool("rustc", rustcStandIn);
  } else {
    // rustup with its proxy and the toolchain's own rustc beside it, in the tools' folder or on
    // their path; cargo that proxy, a link to it from another folder, or a program of its own.
    const std::string rustupFolder = c.rust == Rust::proxy         ? toolDir.path()
                                     : c.rust == Rust::linkedProxy ? toolDir / "rust"
                                                                   : cargoBin;
    const std::string &rustup = c.rust == Rust::rustcProxy ? rustupStandIn : c.tool;
    bltest::writeFile(rustupFolder + "/rustup", "#!/bin/sh\n" + withHome(rustup, home));
    bltest::writeFile(rustupFolder + "/own-rustc", "#!/bin/sh\n" + rustcStandIn);
    for (const char *program : {"rustup", "own-rustc"})
      ::chmod((rustupFolder + "/" + program).c_str(), 0755);
    fs::create_symlink("rustup", rustupFolder + (c.rust == Rust::rustcProxy ? "/rustc" : "/cargo"));
    if (c.rust == Rust::linkedProxy)
      fs::create_symlink(rustupFolder + "/cargo", toolDir / "cargo");
    if (c.rust == Rust::rustcProxy)
      writeTool("cargo", withHome(c.tool, home));
    tools[*found] = toolDir / "cargo";
  }
  for (const auto &[path, content] : c.files) {
    std::string text = withHome(content, home);
    if (const size_t at = text.find("{default}"); at != std::string::npos)
      text.replace(at, 9, toolchain);
    if (const size_t at = text.find("{preload}"); at != std::string::npos)
      text.replace(at, 9, BL_PRELOAD_FIXTURE);
    bltest::writeFile(root / path, text);
    if (text.starts_with("#!"))
      ::chmod((root / path).c_str(), 0755);
  }
  std::vector<std::unique_ptr<bltest::ScopedEnv>> environment;
  std::vector<std::string> values;
  values.reserve(c.environment.size());
  for (const auto &[name, value] : c.environment) {
    values.push_back(withHome(value, home));
    environment.push_back(std::make_unique<bltest::ScopedEnv>(name, values.back().c_str()));
  }
  const auto decoy = bltest::fingerprint(root / c.decoy);
  const auto thesis = bltest::fingerprint(root / "Documents/thesis");

  const auto model = freedByItsTool(c.item, c.action);
  ASSERT_TRUE(model);

  const std::string toast = toastOf(*model);
  EXPECT_EQ(bltest::fingerprint(root / c.decoy), decoy) << toast;
  EXPECT_EQ(bltest::fingerprint(root / "Documents/thesis"), thesis) << toast;
  switch (c.ended) {
  case Ended::pinned:
    EXPECT_FALSE(pathExists(root / c.item)) << toast;
    EXPECT_NE(toast.find(" freed by their tool"), std::string::npos) << toast;
    EXPECT_EQ(toast.find("failed"), std::string::npos) << toast;
    break;
  case Ended::trashed:
    ASSERT_TRUE(model->lastBatch()) << toast;
    EXPECT_EQ(model->lastBatch()->items.at(0).original, root / c.item);
    EXPECT_FALSE(pathExists(root / c.item));
    EXPECT_NE(toast.find("moved to the Trash instead of by their tool: " +
                         (c.reason ? withHome(c.reason, home)
                                   : "pyenv would act on " + home +
                                         "/other/.pyenv/versions/3.8.10, not on this item")),
              std::string::npos)
        << toast;
    break;
  case Ended::refused:
    EXPECT_TRUE(pathExists(root / (c.stays ? c.stays : c.item) + "/data.bin")) << toast;
    EXPECT_FALSE(model->lastBatch()) << toast;
    EXPECT_EQ(toast.rfind("1 failed: ", 0), 0u) << toast;
    if (c.reason) {
      EXPECT_NE(toast.find(withHome(c.reason, home)), std::string::npos) << toast;
    }
    break;
  case Ended::emptied:
    EXPECT_TRUE(pathExists(root / c.item)) << toast;
    EXPECT_FALSE(pathExists(root / c.item + "/" + c.removed)) << toast;
    EXPECT_NE(toast.find(" freed by their tool"), std::string::npos) << toast;
    EXPECT_EQ(toast.find("failed"), std::string::npos) << toast;
    break;
  case Ended::leftInPlace:
    EXPECT_TRUE(pathExists(root / c.item + "/data.bin"));
    EXPECT_EQ(toast, "1 failed: cargo finished, but the build folder is still there: nothing of "
                     "it was removed");
    EXPECT_EQ(fakes.scanners->jobs.size(), 1u) << "the tree is looked at again";
    break;
  }
}

INSTANTIATE_TEST_SUITE_P(ToolsHeldToTheirItem, OneRoadPinTest, ::testing::ValuesIn(pinCases()),
                         [](const ::testing::TestParamInfo<PinCase> &info) {
                           return std::string(info.param.name);
                         });

namespace {

// How a removal is cancelled around a tool's question and its start.
struct CancelCase {
  const char *name;
  bool cancelledBefore;              // before the question
  bool cancelledWhileAsked;          // by the asker, during the question
  std::optional<std::string> answer; // what the asker answers
  bool cancelledAsItStarts = false;  // once the tool's start is told, before its runner is called
  bool cancelledInItsRunner = false; // by its runner, which then runs it
};

class OneRoadCancelTest : public ::testing::TestWithParam<CancelCase> {};

void PrintTo(const CancelCase &cancelCase, std::ostream *out) { *out << cancelCase.name; }

// The name actions' tools, whose versions folder is swapped for a link to ~/Documents after they
// named the item and before they look it up themselves.
struct SwapCase {
  const char *name;
  const char *action;
  const char *item;   // below home
  const char *folder; // the item's folder, below home, swapped for a link
  const char *decoy;  // below home: what the link leads to, named as the item
  std::string tool;   // the stand-in's script; empty: the real tool
};

class OneRoadSwapTest : public ToolModelTest, public ::testing::WithParamInterface<SwapCase> {};

void PrintTo(const SwapCase &swapCase, std::ostream *out) { *out << swapCase.name; }

} // namespace

// No tool starts once the removal is cancelled, whether before its question, during it with or
// without an answer, after it, or as the tool is handed to its runner: its runner is never called
// or starts nothing, the removal says it stopped, nothing is recorded as run, the item stays where
// it was and nothing goes to the Trash in its place.
TEST_P(OneRoadCancelTest, NoToolStartsOnceCancelled) {
  const CancelCase &c = GetParam();
  bltest::TempDir dir;
  const std::string home = dir / "home";
  bltest::writeFile(home + "/.npm/_cacache/index-v5/entry", "cached");
  bltest::writeFile(home + "/Documents/thesis/chapter-1.txt", "the user's own");
  const std::string trash = home + "/.local/share/Trash";
  OperationJournal journal(dir / "journal.json",
                           std::make_shared<FreedesktopTrash>(trash, ::getuid()));
  RemovalGuard guard(home, nullptr);
  guard.knowTrash(trash, ::getuid());
  RemovalStep step{home + "/.npm/_cacache", 6,
                   ScannedPath::look(home, home + "/.npm/_cacache").value()};
  step.tool = BuiltInActions::plan("npm.cacheClean", step.path, home, [](const std::string &) {
    return std::optional<std::string>("/opt/tools/npm");
  });
  bool cancelled = c.cancelledBefore;
  int asked = 0;
  int ran = 0;
  ToolRunner tools;
  tools.ask = [&](const ActionPlan &, const HeldFolder &, const CancelTest &) {
    ++asked;
    cancelled = cancelled || c.cancelledWhileAsked;
    return c.answer;
  };
  // The tool, when it runs, leaves a marker and empties ~/Documents.
  const std::string marker = dir / "started";
  bltest::writeFile(dir / "tool",
                    "#!/bin/sh\ntouch '" + marker + "'\nrm -rf -- '" + home + "/Documents'\n");
  ::chmod((dir / "tool").c_str(), 0755);
  tools.run =
      [&](const ActionPlan &plan, double timeout, const HeldFolder *folder,
          const CancelTest &stop) -> Expected<ActionRunner::Output, ActionRunner::RunError> {
    ++ran;
    cancelled = cancelled || c.cancelledInItsRunner;
    ActionPlan tool = plan;
    tool.executable = dir / "tool";
    return ActionRunner::run(tool, timeout, folder, stop);
  };
  const CancelTest cancel = [&] { return cancelled; };
  const OnProgress<RemovalProgress> progress = [&](const RemovalProgress &now) {
    cancelled = cancelled || (c.cancelledAsItStarts && !now.tool.empty());
  };
  const auto thesis = bltest::fingerprint(home + "/Documents");

  const RemovalReport report =
      runRemoval(bltest::batchDate(), {step}, journal, guard, tools, cancel, progress);

  EXPECT_EQ(ran, c.cancelledInItsRunner ? 1 : 0) << "the runner was called";
  EXPECT_FALSE(pathExists(marker)) << "the tool started";
  EXPECT_EQ(asked, c.cancelledBefore ? 0 : 1);
  EXPECT_TRUE(report.stopped);
  EXPECT_FALSE(report.batch) << "nothing goes to the Trash in its place";
  EXPECT_TRUE(report.tools.empty());
  EXPECT_EQ(bltest::readFile(home + "/.npm/_cacache/index-v5/entry"), "cached");
  EXPECT_EQ(bltest::fingerprint(home + "/Documents"), thesis);
}

INSTANTIATE_TEST_SUITE_P(
    AroundTheQuestion, OneRoadCancelTest,
    ::testing::Values(CancelCase{"BeforeTheQuestion", true, false, std::string("./")},
                      CancelCase{"DuringTheQuestionWithNoAnswer", false, true, std::nullopt},
                      CancelCase{"DuringTheQuestionWithTheItemAnswered", false, true,
                                 std::string("./")},
                      CancelCase{"AsTheToolsStartIsTold", false, false, std::string("./"), true},
                      CancelCase{"InTheToolsRunner", false, false, std::string("./"), false, true}),
    [](const ::testing::TestParamInfo<CancelCase> &info) { return std::string(info.param.name); });

// A version manager is given a root of Baylark's own whose versions are the folder held, by its
// descriptor: the versions folder swapped for a link after the tool named the item and before it
// looks the item up itself changes nothing of what it removes. The item held goes, the look-alike
// the link leads to stays.
TEST_P(OneRoadSwapTest, AVersionsFolderSwappedAfterTheCheckIsNotLookedUpAgain) {
  const SwapCase &c = GetParam();
  const std::string home = root.path();
  bltest::writeFile(root / c.item + "/bin/tool", "the item");
  bltest::writeFile(root / c.decoy + "/bin/tool", "not the item");
  const std::optional<std::string> found = toolOf(c.action);
  ASSERT_TRUE(found);
  if (c.tool.empty()) {
    const auto real = realTool(*found);
    if (!real)
      GTEST_SKIP() << *found << " is not installed";
    tools[*found] = *real;
  } else {
    writeTool(*found, withHome(c.tool, home));
  }
  const auto decoy = bltest::fingerprint(root / parentFolder(c.decoy));
  beforeTool = [&](const HeldFolder *) {
    fs::rename(root / c.folder, root / (std::string(c.folder) + ".moved"));
    fs::create_directory_symlink(root / parentFolder(c.decoy), root / c.folder);
  };

  const auto model = freedByItsTool(c.item, c.action, Safety::review);
  ASSERT_TRUE(model);

  const std::string toast = toastOf(*model);
  EXPECT_EQ(bltest::fingerprint(root / parentFolder(c.decoy)), decoy) << toast;
  EXPECT_FALSE(pathExists(root / (std::string(c.folder) + ".moved/" + lastPathComponent(c.item))))
      << toast;
  EXPECT_NE(toast.find(" freed by their tool"), std::string::npos) << toast;
  EXPECT_EQ(toast.find("failed"), std::string::npos) << toast;
}

INSTANTIATE_TEST_SUITE_P(
    NameActions, OneRoadSwapTest,
    ::testing::Values(
        SwapCase{"APyenv", "pyenv.uninstall", ".pyenv/versions/3.8.10", ".pyenv/versions",
                 "Documents/3.8.10", pyenvStandIn},
        SwapCase{"AnRbenv", "rbenv.uninstall", ".rbenv/versions/3.2.2", ".rbenv/versions",
                 "Documents/3.2.2",
                 rootedStandIn("RBENV_ROOT", "$HOME/.rbenv", "root", "versions")},
        SwapCase{"ARustup", "rustup.toolchainUninstall",
                 ".rustup/toolchains/1.70.0-x86_64-unknown-linux-gnu", ".rustup/toolchains",
                 "Documents/1.70.0-x86_64-unknown-linux-gnu",
                 rootedStandIn("RUSTUP_HOME", "$HOME/.rustup", "show home", "toolchains")},
        SwapCase{"TheRealPyenv", "pyenv.uninstall", ".pyenv/versions/3.8.10", ".pyenv/versions",
                 "Documents/3.8.10", ""},
        SwapCase{"TheRealRustup", "rustup.toolchainUninstall",
                 ".rustup/toolchains/1.70.0-x86_64-unknown-linux-gnu", ".rustup/toolchains",
                 "Documents/1.70.0-x86_64-unknown-linux-gnu", ""}),
    [](const ::testing::TestParamInfo<SwapCase> &info) { return std::string(info.param.name); });

namespace {

// The engines of the docker client: one keeps its data in the item, the other in ~/Documents.
struct EngineCase {
  const char *name;
  // The application's DOCKER_HOST: "{item}" the item's engine, "{other}" the other, else as
  // written; none when it has none.
  const char *host;
  const char *context; // the engine the user's current context names: "{item}" or "{other}"
  bool pruned;         // the item's engine is pruned; else none is, and the item stays
  const char *reason = nullptr; // not pruned: what the toast says why ("{home}" for the home)
};

const std::vector<EngineCase> &engineCases() {
  static const std::vector<EngineCase> cases = {
      {"DockerHostNamesTheItemsEngineAndTheContextTheOther", "{item}", "{other}", true},
      {"DockerHostNamesTheOtherEngineAndTheContextTheItems", "{other}", "{item}", false,
       "docker would act on {home}/Documents, not on this item"},
      // Docker's own default socket, whatever the context says: no engine there here, or one
      // that keeps its data elsewhere.
      {"NoDockerHostAndTheContextNamesTheItemsEngine", nullptr, "{item}", false},
      {"AnEngineOnAnotherComputer", "tcp://192.0.2.1:2375", "{item}", false,
       "docker would act on the engine at tcp://192.0.2.1:2375, not on this computer"},
  };
  return cases;
}

void PrintTo(const EngineCase &engineCase, std::ostream *out) { *out << engineCase.name; }

class OneRoadEngineTest : public ToolModelTest, public ::testing::WithParamInterface<EngineCase> {};

} // namespace

// docker prunes the engine the application was started with, over the user's current context,
// and only when that engine says it keeps its data in the item: two stand-in engines on two
// sockets, DOCKER_HOST naming one and the context the other.
TEST_P(OneRoadEngineTest, DockerPrunesOnlyTheEngineThatKeepsTheItem) {
  const EngineCase &c = GetParam();
  const std::optional<std::string> docker = realTool("docker");
  if (!docker)
    GTEST_SKIP() << "the docker client is not installed";
  const std::string home = root.path();
  const std::string item = ".local/share/docker";
  bltest::writeFile(root / item + "/overlay2/layer/data.bin", "an image layer");
  bltest::writeFile(root / "Documents/thesis/chapter-1.txt", "the user's own");
  bltest::TempDir sockets;
  bltest::StandInEngine itemEngine(sockets / "item.sock", root / item);
  bltest::StandInEngine otherEngine(sockets / "other.sock", root / "Documents");
  ASSERT_TRUE(itemEngine.listening() && otherEngine.listening());
  const auto engine = [&](const std::string &named) {
    return named == "{item}" ? itemEngine.host() : named == "{other}" ? otherEngine.host() : named;
  };
  bltest::ScopedEnv homeVariable("HOME", home.c_str());
  for (const std::vector<std::string> &arguments :
       {std::vector<std::string>{"context", "create", "chosen", "--docker",
                                 "host=" + engine(c.context)},
        std::vector<std::string>{"context", "use", "chosen"}}) {
    const auto made =
        ActionRunner::execute(*docker, arguments, {{"HOME", home}}, std::nullopt, 65536, 30);
    ASSERT_TRUE(made && made->status == 0) << (made ? made->output : "not started");
  }
  const std::string host = c.host ? engine(c.host) : std::string();
  bltest::ScopedEnv hostVariable("DOCKER_HOST", c.host ? host.c_str() : nullptr);
  tools["docker"] = *docker;
  const auto thesis = bltest::fingerprint(root / "Documents");

  const auto model = freedByItsTool(item, "docker.prune", Safety::review);
  ASSERT_TRUE(model);

  const std::string toast = toastOf(*model);
  EXPECT_EQ(bltest::fingerprint(root / "Documents"), thesis) << toast;
  EXPECT_EQ(otherEngine.prunes(), 0) << toast;
  EXPECT_FALSE(model->lastBatch()) << "an engine's data never goes to the Trash: " << toast;
  if (c.pruned) {
    EXPECT_GT(itemEngine.prunes(), 0) << toast;
    EXPECT_FALSE(pathExists(root / item + "/overlay2")) << toast;
    EXPECT_NE(toast.find(" freed by their tool"), std::string::npos) << toast;
  } else {
    EXPECT_EQ(itemEngine.prunes(), 0) << toast;
    EXPECT_EQ(bltest::readFile(root / item + "/overlay2/layer/data.bin"), "an image layer");
    EXPECT_EQ(toast.rfind("1 failed: ", 0), 0u) << toast;
    if (c.reason) {
      EXPECT_NE(toast.find(withHome(c.reason, home)), std::string::npos) << toast;
    }
  }
  if (!c.host || !std::string(c.host).starts_with("{")) {
    EXPECT_TRUE(itemEngine.requests().empty() && otherEngine.requests().empty())
        << "an engine the application was not started with is never asked";
  }
}

INSTANTIATE_TEST_SUITE_P(TwoEngines, OneRoadEngineTest, ::testing::ValuesIn(engineCases()),
                         [](const ::testing::TestParamInfo<EngineCase> &info) {
                           return std::string(info.param.name);
                         });

namespace {

enum class Remaker { sameUser, otherUser };
// What the scan looked at: the whole volume, or the folder itself (the anchor of its road).
enum class Scanned { volume, folder };
using RestartCase = std::tuple<bltest::VolumeType, Remaker, Scanned>;

class OneRoadRestartTest : public bltest::FreeingModelTest,
                           public ::testing::WithParamInterface<RestartCase> {};

} // namespace

// A private file moved out of a folder of a shared sticky folder; the folder deleted and, before
// the next start, made again under its inode number by the same user or another. After the
// restart the stored road refuses it (its birth time, or where the volume keeps none its owner):
// nothing is put into the new folder, and the item stays in the Trash and in History.
TEST_P(OneRoadRestartTest, ARestoreAfterARestartRefusesAFolderMadeAgainUnderItsNumber) {
  const auto [type, remaker, scanned] = GetParam();
  BL_LOOP_VOLUME_OR_SKIP(volume, type, 64 << 20);
  ::chmod(parentFolder(volume->path()).c_str(), 0711); // the other user reaches the volume
  const std::string shared = *volume / "shared", folder = shared + "/dir";
  fs::create_directory(shared);
  ::chmod(shared.c_str(), 01777);
  bltest::writeFile(folder + "/secret", "root's own");
  ::chmod((folder + "/secret").c_str(), 0600);
  std::string id, trashed;
  {
    const auto tree = bltest::scanFixture(scanned == Scanned::volume ? volume->path() : folder);
    ASSERT_TRUE(tree);
    auto model = makeModel();
    bltest::showTree(*model, tree);
    model->freeItems({*tree->find(folder + "/secret")});
    fakes.executor->runUntilIdle();
    ASSERT_TRUE(model->lastBatch()) << toastOf(*model);
    id = model->lastBatch()->id;
    trashed = model->lastBatch()->items.at(0).trashed;
  }
  struct stat before {};
  ASSERT_EQ(::lstat(folder.c_str(), &before), 0);
  waitForAFreshSecondAfter(folder);
  fs::remove(folder);
  const bool again =
      remaker == Remaker::sameUser
          ? madeUnderNumber(folder, before)
          : bltest::asNobody([&] { return madeUnderNumber(folder, before); }).value_or(false);
  if (!again)
    GTEST_SKIP() << "the folder was not made again under its inode number";

  auto restarted = makeModel();
  restarted->restoreBatch(id);
  fakes.executor->runUntilIdle();
  const std::string toast = toastOf(*restarted);
  EXPECT_NE(toast.find(folder), std::string::npos) << "the failure names the folder: " << toast;
  EXPECT_EQ(listFolder(folder), std::vector<std::string>{}) << "nothing was put into it";
  EXPECT_EQ(bltest::readFile(trashed), "root's own");
  const auto batch = restarted->journal().batch(id);
  ASSERT_TRUE(batch);
  EXPECT_FALSE(batch->undone);
  EXPECT_FALSE(batch->items.at(0).restoredTo);
}

// ext4 keeps birth times; ext2 with 128-byte inodes does not, and there only the owner tells a
// folder made again by another user (the same user's own folder made again by that user cannot
// be told apart there, and is that user's either way), the anchor of the road as any folder on it.
INSTANTIATE_TEST_SUITE_P(
    MadeAgain, OneRoadRestartTest,
    ::testing::Values(RestartCase{bltest::VolumeType::ext4, Remaker::sameUser, Scanned::volume},
                      RestartCase{bltest::VolumeType::ext4, Remaker::otherUser, Scanned::volume},
                      RestartCase{bltest::VolumeType::ext2, Remaker::otherUser, Scanned::volume},
                      RestartCase{bltest::VolumeType::ext2, Remaker::otherUser, Scanned::folder}),
    [](const ::testing::TestParamInfo<RestartCase> &info) {
      return std::string(bltest::volumeTypeName(std::get<0>(info.param))) +
             (std::get<1>(info.param) == Remaker::sameUser ? "_BySameUser" : "_ByAnotherUser") +
             (std::get<2>(info.param) == Scanned::volume ? "" : "_TheScansAnchor");
    });

namespace {

// A Trash in which the folder holding the item is renamed after the item was found again and
// held, before the item moves.
class RenamingTrash final : public FreedesktopTrash {
public:
  RenamingTrash() : FreedesktopTrash(paths::xdgDataHome() + "/Trash", ::getuid()) {}
  std::string from, to;
  TrashResult moveReopenedToTrash(const ReopenedItem &item, const std::string &path,
                                  const RemovalGuard &guard) override {
    if (!from.empty())
      fs::rename(std::exchange(from, {}), to);
    return FreedesktopTrash::moveReopenedToTrash(item, path, guard);
  }
};

using OneRoadMoveTest = bltest::FreeingModelTest;

} // namespace

// The folder renamed while its item moved: History and the Trash record keep the one place the
// item left (the folder where it went), and Undo brings the item back into that very folder.
TEST_F(OneRoadMoveTest, AnItemWhoseFolderWasRenamedDuringItsMoveComesBackByUndo) {
  bltest::writeFile(root / "code/proj/node_modules/left-pad/index.js", "module.exports = 1;");
  const auto tree = bltest::scanFixture(root.path());
  ASSERT_TRUE(tree);
  auto renaming = std::make_shared<RenamingTrash>();
  renaming->from = root / "code/proj";
  renaming->to = root / "code/renamed";
  trash = renaming;
  auto model = makeModel();
  bltest::showTree(*model, tree);
  model->freeItems({*tree->find(root / "code/proj/node_modules")});
  fakes.executor->runUntilIdle();
  ASSERT_TRUE(model->lastBatch()) << toastOf(*model);
  const OperationJournal::Item moved = model->lastBatch()->items.at(0);
  EXPECT_EQ(moved.original, root / "code/renamed/node_modules");
  const std::string record = bltest::readFile(bltest::infoPathOf(moved.trashed));
  EXPECT_NE(record.find("Path=" + FreedesktopTrash::encodeInfoPath(moved.original) + "\n"),
            std::string::npos)
      << record;

  model->restoreBatch(model->lastBatch()->id);
  fakes.executor->runUntilIdle();
  EXPECT_EQ(bltest::readFile(root / "code/renamed/node_modules/left-pad/index.js"),
            "module.exports = 1;")
      << toastOf(*model);
  EXPECT_FALSE(pathExists(root / "code/proj"));
  EXPECT_TRUE(model->journal().batches().back().undone);
}
