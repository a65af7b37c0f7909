#include <QString>
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <signal.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "AppModel.h"
#include "Bytes.h"
#include "DiskScanner.h"
#include "FreeingSupport.h"
#include "Prefs.h"
#include "ScanJob.h"
#include "SettingsThread.h"
#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "support/ArrangeModel.h"
#include "support/HeldSettingsClock.h"
#include "support/LoopVolume.h"
#include "support/ShownTree.h"
#include "support/TestProcess.h"
#include "support/TreeBuilder.h"
#include "support/WaitUntil.h"

using namespace baylark;
using bltest::buildTree;
using bltest::file;
using bltest::folder;
using bltest::makeRule;
using Kind = Rule::Action::Kind;

namespace {

const QString dot = QStringLiteral(" \u00B7 ");

QString text(const std::string &s) { return QString::fromStdString(s); }

// "conda env remove -p <path> --yes": the command rule whose tool gets the item's path.
Rule condaRule() { return makeRule("envs", Safety::safe, Kind::command, "conda.envRemove"); }
Rule appRule() { return makeRule("apps", Safety::review, Kind::app); }

// The NUL-separated arguments a logging tool wrote, one vector per run.
std::vector<std::vector<std::string>> loggedRuns(const std::string &log) {
  std::ifstream in(log, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  std::vector<std::vector<std::string>> runs;
  std::vector<std::string> current;
  std::string item;
  for (const char c : all.str()) {
    if (c != '\0') {
      item += c;
      continue;
    }
    if (item == "--end--") {
      runs.push_back(current);
      current.clear();
    } else {
      current.push_back(item);
    }
    item.clear();
  }
  return runs;
}

// What a command prints, and whether it exited with 0.
std::pair<std::string, bool> output(const std::string &command) {
  FILE *pipe = ::popen(command.c_str(), "r");
  if (!pipe)
    return {"", false};
  std::string text;
  std::array<char, 4096> buffer;
  while (const size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
    text.append(buffer.data(), n);
  return {text, ::pclose(pipe) == 0};
}

class FreeingTest : public bltest::FreeingModelTest {
protected:
  void SetUp() override { fakes.prefs->setExclusions({}); }
  void TearDown() override { fakes.prefs->setExclusions({}); }

  // A tree over real files of `root`; folders are made, files written.
  std::shared_ptr<ScanTree> makeTree(const std::vector<bltest::TreeNode> &nodes) {
    for (const bltest::TreeNode &node : nodes) {
      if (node.kind == ScanTree::Kind::directory)
        bltest::makeDirs(root / node.path);
      else
        bltest::writeFile(root / node.path, "content of " + node.path);
    }
    return buildTree(root.path(), nodes);
  }
  int at(const std::string &relative) const { return *tree->find(root / relative); }
  std::unique_ptr<AppModel> showing(std::vector<RuleMatch> matches = {}) {
    auto model = makeModel();
    bltest::showTree(*model, tree, std::move(matches));
    return model;
  }
  // "vanished.bin", gone since the scan, and "stays.bin" shown, with a file where the Trash's
  // folder should be.
  std::unique_ptr<AppModel> showingAVanishedPathAndAnUnwritableTrash() {
    tree = makeTree({file("vanished.bin", 10), file("stays.bin", 10)});
    std::remove((root / "vanished.bin").c_str());
    bltest::writeFile(stateDir / "not-a-trash", "a file where the Trash folder should be");
    trash = std::make_shared<FreedesktopTrash>(stateDir / "not-a-trash", ::getuid());
    return showing();
  }
  // A conda that removes the item unless its path holds "bad".
  void writeRemovingConda() {
    writeTool("conda", "case \"$4\" in *bad*) exit 1;; esac\nrm -rf -- \"$4\"\n");
  }

  // Asks to free keep/inner.bin, keep/deep, keep and free.bin of the folder scanned at
  // `scanned` (real/user of `fixture` under some path) with `excluded` stored: only free.bin
  // goes, and the files of keep stay with their content.
  void expectOnlyTheItemBesideTheExclusionFreed(const bltest::TempDir &fixture,
                                                const std::string &scanned,
                                                const std::string &excluded) {
    tree = buildTree(
        scanned, {file("keep/inner.bin", 4), file("keep/deep/more.bin", 8), file("free.bin", 4)});
    fakes.prefs->setExclusions({excluded});
    auto model = showing();
    model->freeItems({*tree->find(scanned + "/keep/inner.bin"), *tree->find(scanned + "/keep/deep"),
                      *tree->find(scanned + "/keep"), *tree->find(scanned + "/free.bin")});
    fakes.executor->runUntilIdle();
    EXPECT_EQ(bltest::readFile(fixture / "real/user/keep/inner.bin"), "kept");
    EXPECT_EQ(bltest::readFile(fixture / "real/user/keep/deep/more.bin"), "kept too");
    EXPECT_FALSE(pathExists(fixture / "real/user/free.bin"));
    ASSERT_TRUE(model->lastBatch());
    ASSERT_EQ(model->lastBatch()->items.size(), 1u);
    EXPECT_EQ(model->lastBatch()->items[0].original, scanned + "/free.bin");
  }
  // The tree of the real walker through AppModel::scan of `folder`, with `excluded` stored.
  static std::shared_ptr<ScanTree> walkedTree(const std::string &folder,
                                              const std::string &excluded) {
    bltest::FakeModelEnv walking(bltest::ManualExecutor::Work::threads);
    walking.prefs->setExclusions({excluded});
    auto env = walking.env();
    env.scanners = [](const std::string &path, int threads, ExclusionReader ex) {
      return std::make_shared<DiskScanJob>(path, threads, std::move(ex));
    };
    AppModel model(env);
    model.scan(ScanTarget::folder(folder), false);
    walking.executor->runUntil([&] { return model.phase().kind() == Phase::Kind::ready; }, 30);
    walking.executor->runUntilIdle();
    return model.tree();
  }

  std::shared_ptr<ScanTree> tree;
};

TEST_F(FreeingTest, AMixedRequestSumsUpInTheFixedOrder) {
  tree = makeTree({file("a.bin", 3000000), file("b.bin", 2000000), folder("envs/ok", 4000000),
                   folder("envs/bad", 500000), file("app1", 10), file("app2", 10)});
  writeRemovingConda();
  auto model = showing({{condaRule(), at("envs/ok")},
                        {condaRule(), at("envs/bad")},
                        {appRule(), at("app1")},
                        {appRule(), at("app2")}});
  bltest::arrange(*model).setCollector(
      {at("a.bin"), at("envs/ok"), at("app1"), at("envs/bad"), at("b.bin"), at("app2")});
  model->openReview();
  model->freeCollected();
  EXPECT_TRUE(model->isRemoving());
  EXPECT_TRUE(model->collector().empty());
  EXPECT_FALSE(model->showReview());
  EXPECT_EQ(model->toastText(), QStringLiteral("Freeing up space\u2026"));
  fakes.executor->runUntilIdle();

  EXPECT_EQ(model->toastText(), text(Bytes::format(5000000)) + " moved to the Trash" + dot +
                                    text(Bytes::format(4000000)) + " freed by their tool" + dot +
                                    "1 failed: its tool ended with status 1" + dot + "2 skipped");
  EXPECT_EQ(model->toastSeverity(), ToastSeverity::partial);
  EXPECT_FALSE(model->isRemoving());
  ASSERT_TRUE(model->lastBatch());
  EXPECT_EQ(model->lastBatch()->items.size(), 2u);
  EXPECT_FALSE(pathExists(root / "a.bin"));
  EXPECT_FALSE(pathExists(root / "envs/ok"));
  EXPECT_TRUE(pathExists(root / "envs/bad")); // a failed tool never falls back to the Trash
  EXPECT_TRUE(pathExists(root / "app1"));
  EXPECT_TRUE(tree->isRemoved(at("a.bin")));
  EXPECT_TRUE(tree->isRemoved(at("envs/ok")));
  EXPECT_FALSE(tree->isRemoved(at("envs/bad")));
  EXPECT_EQ(fakes.feedback->sounds, 1);
  EXPECT_EQ(fakes.feedback->haptics, 1);
  EXPECT_TRUE(fakes.scanners->jobs.empty());
  EXPECT_EQ(fakes.feedback->ghostCollections, 1);
  EXPECT_TRUE(model->ghostReport());
  // The tool ran once per command item, in entry order, with the five-minute deadline, in the
  // folder holding the item, which it names there.
  const auto runs = fakes.runner->runs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].arguments.at(3), "./ok");
  EXPECT_EQ(runs[1].arguments.at(3), "./bad");
  EXPECT_EQ(runs[0].askedDeadline, 300);
  EXPECT_EQ(runs[0].workingDirectory, root / "envs");
  // One Trash batch and one command batch that can never be restored.
  const auto batches = model->journal().batches();
  ASSERT_EQ(batches.size(), 2u);
  EXPECT_FALSE(batches[0].undone);
  ASSERT_TRUE(batches[1].commands);
  EXPECT_EQ(batches[1].commands->size(), 2u);
  EXPECT_TRUE(batches[1].undone);
}

TEST_F(FreeingTest, ToolsOnlyLeaveNoTrashBatchNoSoundAndNoRescan) {
  tree = makeTree({folder("envs/ok", 4000000), folder("envs/too", 1000000)});
  writeRemovingConda();
  auto model = showing({{condaRule(), at("envs/ok")}, {condaRule(), at("envs/too")}});
  model->freeItems({at("envs/ok"), at("envs/too")});
  fakes.executor->runUntilIdle();
  EXPECT_EQ(model->toastText(), text(Bytes::format(5000000)) + " freed by their tool");
  EXPECT_EQ(model->toastSeverity(), ToastSeverity::success);
  EXPECT_FALSE(model->lastBatch());
  EXPECT_EQ(fakes.feedback->sounds, 0);
  EXPECT_EQ(fakes.feedback->haptics, 1);
  EXPECT_TRUE(fakes.scanners->jobs.empty());
  EXPECT_TRUE(tree->isRemoved(at("envs/ok")));
  for (const auto &batch : model->journal().batches())
    EXPECT_TRUE(batch.items.empty());
}

TEST_F(FreeingTest, AToolThatLeavesPartBehindCountsWhatItFreedAndRescans) {
  tree =
      makeTree({folder("envs/half", 1000000), file("envs/half/big", 1), file("envs/half/kept", 1)});
  bltest::writeFile(root / "envs/half/kept", std::string(100000, 'k'));
  writeTool("conda", "rm -f -- \"$4/big\"\n");
  auto model = showing({{condaRule(), at("envs/half")}});
  model->freeItems({at("envs/half")});
  fakes.executor->runUntilIdle();
  const uint64_t scanned = tree->size(at("envs/half"));
  const uint64_t left = allocatedBytesAtPath(root / "envs/half").value();
  ASSERT_LT(left, scanned);
  EXPECT_EQ(model->toastText(), text(Bytes::format(scanned - left)) + " freed by their tool");
  EXPECT_EQ(fakes.scanners->jobs.size(), 1u); // the refresh rescan
  EXPECT_FALSE(tree->isRemoved(at("envs/half")));
}

TEST_F(FreeingTest, OneRemovalAtATime) {
  tree = makeTree({file("a.bin", 1000), file("b.bin", 2000)});
  auto model = showing();
  bltest::arrange(*model).setCollector({at("b.bin")});
  model->freeItems({at("a.bin")});
  ASSERT_TRUE(model->isRemoving());
  model->freeItems({at("b.bin")});
  model->freeCollected();
  bltest::arrange(*model).setPendingTrash(at("b.bin"));
  model->confirmTrash();
  EXPECT_EQ(model->pendingTrash(), at("b.bin"));
  fakes.executor->runUntilIdle();
  EXPECT_FALSE(pathExists(root / "a.bin"));
  EXPECT_TRUE(pathExists(root / "b.bin"));
  EXPECT_EQ(model->collector(), std::vector<int>{at("b.bin")});
  EXPECT_EQ(model->toastText(), text(Bytes::format(1000)) + " moved to the Trash");
  EXPECT_EQ(model->toastSeverity(), ToastSeverity::success);
}

TEST_F(FreeingTest, ExcludedRemovedAndForeignNodesAreDroppedAndNothingIsRemoved) {
  tree = makeTree({file("keep/inner.bin", 1000), file("outer/x/y.bin", 1000), file("gone.bin", 5),
                   file("c.bin", 5)});
  // Stored unnormalised: the freeing compares them as the scan does.
  fakes.prefs->setExclusions({root.path() + "//keep/", root / "outer/x/../x/y.bin"});
  auto model = showing();
  tree->remove(at("gone.bin"));
  bltest::arrange(*model).setCollector({at("keep/inner.bin"), at("outer"), at("gone.bin")});
  model->openReview();
  model->freeItems({at("keep/inner.bin"), at("outer"), at("gone.bin"), -1, tree->count(), 100000});
  EXPECT_TRUE(model->collector().empty());
  EXPECT_FALSE(model->showReview());
  fakes.executor->runUntilIdle();
  EXPECT_EQ(model->toastText(), QStringLiteral("Nothing was removed"));
  EXPECT_EQ(model->toastSeverity(), ToastSeverity::failure);
  EXPECT_FALSE(model->lastBatch());
  EXPECT_TRUE(pathExists(root / "keep/inner.bin"));
  EXPECT_TRUE(pathExists(root / "outer/x/y.bin"));
  EXPECT_TRUE(pathExists(root / "gone.bin"));
  EXPECT_EQ(fakes.feedback->sounds + fakes.feedback->haptics, 0);
  EXPECT_TRUE(fakes.scanners->jobs.empty());
  EXPECT_FALSE(model->isRemoving());
}

namespace {

// One folder reached by two spellings: "real/user" and "home/user" through the link "home" (a
// home folder under a linked /home), with the excluded "keep" and "free.bin" beside it. Each
// case names the exclusion as stored and the folder as scanned.
const struct {
  std::string excluded, scanned;
} spellings[] = {{"real/user/keep", "home/user"},
                 {"home/user/keep/", "real/user"},
                 {"home/user/keep", "home/user"},
                 {"real/user/keep", "real/user"}};

// The folder "real/user": the excluded "keep" with files two levels deep, and "free.bin".
void writeRealHome(const bltest::TempDir &fixture) {
  bltest::writeFile(fixture / "real/user/keep/inner.bin", "kept");
  bltest::writeFile(fixture / "real/user/keep/deep/more.bin", "kept too");
  bltest::writeFile(fixture / "real/user/free.bin", "goes");
}

bool writeLinkedHome(const bltest::TempDir &fixture) {
  writeRealHome(fixture);
  return ::symlink("real", (fixture / "home").c_str()) == 0;
}

} // namespace

// Whichever spelling the exclusion has and whichever the tree took, nothing inside the excluded
// folder reaches the Trash, while the item beside it does.
TEST_F(FreeingTest, AnExclusionHoldsForEverySpellingOfItsFolder) {
  for (const auto &c : spellings) {
    SCOPED_TRACE(c.excluded + " scanned as " + c.scanned);
    bltest::TempDir fixture;
    ASSERT_TRUE(writeLinkedHome(fixture));
    expectOnlyTheItemBesideTheExclusionFreed(fixture, fixture / c.scanned, fixture / c.excluded);
    const auto inTrash = listFolder(paths::xdgDataHome() + "/Trash/files");
    ASSERT_TRUE(inTrash);
    for (const std::string &name : *inTrash)
      EXPECT_EQ(name.find("free"), 0u) << name;
  }
}

// The real walker through the model: the excluded folder is skipped whichever spelling the
// exclusion and the scanned folder have.
TEST_F(FreeingTest, TheScanSkipsAnExcludedFolderByEitherSpelling) {
  for (const auto &c : spellings) {
    SCOPED_TRACE(c.excluded + " scanned as " + c.scanned);
    bltest::TempDir fixture;
    ASSERT_TRUE(writeLinkedHome(fixture));
    const auto walked = walkedTree(fixture / c.scanned, fixture / c.excluded);
    ASSERT_TRUE(walked);
    // The walker spells the tree from the root's real path.
    EXPECT_EQ(walked->path(0), fixture / "real/user");
    EXPECT_TRUE(walked->find(fixture / "real/user/free.bin"));
    EXPECT_FALSE(walked->find(fixture / "real/user/keep/inner.bin"));
  }
}

namespace {

// "alias" shows the folder "real" a second time through a bind mount, which no real path leads
// back from; unmounted when the object goes. Root only: `why` says what refused it.
class BindMount {
public:
  BindMount(const std::string &source, const std::string &target, std::string *why)
      : target_(target) {
    bltest::makeDirs(target);
    mounted_ = ::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0;
    if (!mounted_)
      *why = "mount --bind was refused: " + std::string(std::strerror(errno));
  }
  ~BindMount() {
    if (mounted_)
      ::umount2(target_.c_str(), MNT_DETACH);
  }
  BindMount(const BindMount &) = delete;
  BindMount &operator=(const BindMount &) = delete;
  explicit operator bool() const { return mounted_; }

private:
  std::string target_;
  bool mounted_ = false;
};

// The excluded folder stored by one path and scanned by the other.
const struct {
  std::string excluded, scanned;
} boundSpellings[] = {{"real/user/keep", "alias/user"}, {"alias/user/keep", "real/user"}};

// Calls `check(fixture, scanned, excluded)` for each spelling, over a fresh bound home; skips the
// test where the bind mount is refused.
template <class Check> void forEachBoundSpelling(Check check) {
  for (const auto &c : boundSpellings) {
    SCOPED_TRACE(c.excluded + " scanned as " + c.scanned);
    bltest::TempDir fixture;
    writeRealHome(fixture);
    std::string why;
    const BindMount alias(fixture / "real", fixture / "alias", &why);
    if (!alias)
      GTEST_SKIP() << why;
    check(fixture, fixture / c.scanned, fixture / c.excluded);
  }
}

} // namespace

// A bind mount is no link: the real path of either spelling is itself. The excluded folder is
// known by its (device, inode), so nothing inside it reaches a Trash through the real freeing
// path, while the item beside it goes.
TEST_F(FreeingTest, AnExclusionHoldsThroughABindMount) {
  forEachBoundSpelling(
      [&](const bltest::TempDir &fixture, const std::string &scanned, const std::string &excluded) {
        expectOnlyTheItemBesideTheExclusionFreed(fixture, scanned, excluded);
      });
}

// The real walker skips the excluded folder reached through the bind mount, by either spelling.
TEST_F(FreeingTest, TheScanSkipsAnExcludedFolderReachedThroughABindMount) {
  forEachBoundSpelling(
      [](const bltest::TempDir &, const std::string &root, const std::string &excluded) {
        const auto walked = walkedTree(root, excluded);
        ASSERT_TRUE(walked);
        EXPECT_EQ(walked->path(0), root);
        EXPECT_TRUE(walked->find(root + "/free.bin"));
        EXPECT_FALSE(walked->find(root + "/keep/inner.bin"));
        EXPECT_FALSE(walked->find(root + "/keep/deep/more.bin"));
      });
}

TEST_F(FreeingTest, BlockedItemsAreOnlySkipped) {
  tree = makeTree({file("app1", 10), file("app2", 10)});
  auto model = showing({{appRule(), at("app1")}, {appRule(), at("app2")}});
  model->freeItems({at("app1"), at("app2")});
  fakes.executor->runUntilIdle();
  EXPECT_EQ(model->toastText(), QStringLiteral("2 skipped"));
  EXPECT_EQ(model->toastSeverity(), ToastSeverity::failure);
  EXPECT_TRUE(pathExists(root / "app1"));
}

TEST_F(FreeingTest, ConfirmingTheSelectedNodeClearsTheSelectionFirst) {
  tree = makeTree({file("a.bin", 1000)});
  auto model = showing();
  model->select(at("a.bin"));
  bltest::arrange(*model).setPendingTrash(at("a.bin"));
  model->confirmTrash();
  EXPECT_FALSE(model->pendingTrash());
  EXPECT_FALSE(model->selection());
  fakes.executor->runUntilIdle();
  EXPECT_FALSE(pathExists(root / "a.bin"));
}

TEST_F(FreeingTest, ToolThatIgnoresTerminationIsKilledWithItsGroupAndItsItemStays) {
  tree = makeTree({folder("envs/stubborn", 1000)});
  const std::string pids = root / "pids";
  // The shell and its sleeping child both ignore SIGTERM; only the group's SIGKILL ends them.
  writeTool("conda", "trap '' TERM\necho $$ > '" + pids + "'\nsleep 60 &\necho $! >> '" + pids +
                         "'\nwait\n");
  fakes.runner->deadline = 0.2;
  auto model = showing({{condaRule(), at("envs/stubborn")}});
  model->freeItems({at("envs/stubborn")});
  fakes.executor->runUntilIdle();
  EXPECT_EQ(model->toastText(),
            QStringLiteral("1 failed: conda env remove -p ./stubborn --yes took too long and was "
                           "stopped."));
  EXPECT_EQ(model->toastSeverity(), ToastSeverity::failure);
  EXPECT_TRUE(pathExists(root / "envs/stubborn"));
  EXPECT_FALSE(tree->isRemoved(at("envs/stubborn")));
  EXPECT_EQ(fakes.runner->runs().at(0).askedDeadline, 300);
  std::ifstream in(pids);
  int pid = 0;
  int count = 0;
  while (in >> pid) {
    ++count;
    // Gone, or a zombie waiting for a parent that is not ours to reap.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (std::getline(stat, line)) {
      EXPECT_NE(line.find(") Z "), std::string::npos) << "still running: " << line;
    }
  }
  EXPECT_EQ(count, 2);
}

TEST_F(FreeingTest, AToolGetsEveryHostilePathAsOneUnchangedArgument) {
  const std::vector<std::string> names = {
      "with space", "quote\"and'apostrophe", "semi;colon", "$(touch pwned)", "new\nline",
      "-dash",      "back\\slash`"};
  std::vector<bltest::TreeNode> nodes;
  for (const std::string &name : names)
    nodes.push_back(folder("envs/" + name, 100));
  tree = makeTree(nodes);
  const std::string log = root / "argv.log";
  writeTool("conda", "for a in \"$@\"; do printf '%s\\0' \"$a\"; done >> '" + log +
                         "'\nprintf -- '--end--\\0' >> '" + log + "'\n");
  std::vector<RuleMatch> matches;
  std::vector<int> request;
  for (const std::string &name : names) {
    matches.push_back({condaRule(), at("envs/" + name)});
    request.push_back(at("envs/" + name));
  }
  auto model = showing(matches);
  model->freeItems(request);
  fakes.executor->runUntilIdle();
  const auto runs = loggedRuns(log);
  ASSERT_EQ(runs.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(runs[i], (std::vector<std::string>{"env", "remove", "-p", "./" + names[i], "--yes"}));
  EXPECT_FALSE(pathExists(root / "pwned"));
  EXPECT_FALSE(pathExists(root / "envs/pwned"));
  EXPECT_EQ(fakes.scanners->jobs.size(), 1u); // the tool succeeded but left every folder
}

TEST_F(FreeingTest, TrashedItemsShowInTrashListWithTheirOriginalPaths) {
  if (!pathExists("/usr/bin/trash-list"))
    GTEST_SKIP() << "trash-cli is not installed";
  tree = makeTree({file("listed one.bin", 10), file("listed-two.bin", 10)});
  auto model = showing();
  model->freeItems({at("listed one.bin"), at("listed-two.bin")});
  fakes.executor->runUntilIdle();
  const auto [listing, listed] = output("/usr/bin/trash-list 2>/dev/null");
  ASSERT_TRUE(listed);
  EXPECT_NE(listing.find(" " + (root / "listed one.bin") + "\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find(" " + (root / "listed-two.bin") + "\n"), std::string::npos) << listing;
}

TEST_F(FreeingTest, TrashedItemsShowInGioWithTheirOriginalPaths) {
  if (!pathExists("/usr/bin/gio"))
    GTEST_SKIP() << "gio is not installed";
  tree = makeTree({file("gio listed.bin", 10)});
  auto model = showing();
  model->freeItems({at("gio listed.bin")});
  fakes.executor->runUntilIdle();
  // gio lists the Trash through a file-services daemon that the session bus starts with the
  // bus's own environment: a bus of its own here, started with the fake home, so the daemon
  // lists the fake home's Trash and never the real one.
  const auto [listing, listed] = output("dbus-run-session -- gio trash --list 2>&1");
  ASSERT_TRUE(listed) << listing;
  EXPECT_NE(listing.find("\t" + (root / "gio listed.bin") + "\n"), std::string::npos) << listing;
}

TEST_F(FreeingTest, AFileOnAReadOnlyMountFailsAndStays) {
  BL_LOOP_VOLUME_OR_SKIP(volume, bltest::VolumeType::ext4, 32 << 20);
  bltest::writeFile(*volume / "locked.bin", "on a read-only volume");
  ASSERT_EQ(std::system(("mount -o remount,ro '" + volume->path() + "'").c_str()), 0);
  tree = buildTree(volume->path(), {file("locked.bin", 4096)});
  auto model = showing();
  model->freeItems({*tree->find(*volume / "locked.bin")});
  fakes.executor->runUntilIdle();
  EXPECT_EQ(model->toastText(),
            QStringLiteral("1 failed: no usable Trash on its volume (Read-only file system)"));
  EXPECT_EQ(bltest::readFile(*volume / "locked.bin"), "on a read-only volume");
  EXPECT_FALSE(model->lastBatch());
}

TEST_F(FreeingTest, AVanishedPathAndAnUnwritableTrashFailWithoutDeletingAnything) {
  auto model = showingAVanishedPathAndAnUnwritableTrash();
  model->freeItems({at("vanished.bin"), at("stays.bin")});
  fakes.executor->runUntilIdle();
  EXPECT_EQ(model->toastText(),
            QStringLiteral("2 failed: it is gone since the scan; Operation not permitted"));
  EXPECT_EQ(model->toastSeverity(), ToastSeverity::failure);
  EXPECT_TRUE(pathExists(root / "stays.bin"));
  EXPECT_FALSE(model->lastBatch());
  EXPECT_EQ(fakes.feedback->sounds, 0);
}

TEST_F(FreeingTest, AFailedMoveOfAPathGoneSinceTheScanLeavesTheShownTree) {
  auto model = showingAVanishedPathAndAnUnwritableTrash();
  const int vanished = at("vanished.bin"), stays = at("stays.bin");
  model->freeItems({vanished, stays});
  fakes.executor->runUntilIdle();
  EXPECT_EQ(model->toastSeverity(), ToastSeverity::failure);
  // What is gone leaves the tree and is not offered again; what failed and is still there stays.
  EXPECT_TRUE(tree->isRemoved(vanished));
  EXPECT_FALSE(tree->isRemoved(stays));
  EXPECT_TRUE(pathExists(root / "stays.bin"));
}

TEST_F(FreeingTest, AJournalThatCannotBeSavedIsToldAndTheMoveIsKept) {
  tree = makeTree({file("a.bin", 1000)});
  bltest::writeFile(stateDir / "blocker", "a file where the journal's folder should be");
  journalFile = stateDir / "blocker/journal.json";
  auto model = showing();
  model->freeItems({at("a.bin")});
  fakes.executor->runUntilIdle();
  EXPECT_EQ(model->toastText(), text(Bytes::format(1000)) + " moved to the Trash" + dot +
                                    "the History could not be saved");
  EXPECT_EQ(model->toastSeverity(), ToastSeverity::partial);
  ASSERT_TRUE(model->lastBatch());
  EXPECT_EQ(model->journal().batches().size(), 1u); // kept in memory, written with the next change
  EXPECT_FALSE(pathExists(root / "a.bin"));
}

TEST_F(FreeingTest, PathsOverlapExactlyAfterNormalisation) {
  struct Case {
    std::string a, b;
    bool overlap;
  };
  const std::vector<Case> cases = {
      {"/a/b", "/a/b", true},   {"/a/b/c", "/a/b", true}, {"/a", "/a/b", true},
      {"/a/bc", "/a/b", false}, {"/a/b", "/a/bc", false}, {"/A/b", "/a/b", false},
      {"/a/b", "/a/b/", true},  {"/x", "/y", false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(AppModel::pathsOverlap(c.a, c.b), c.overlap) << c.a << " " << c.b;
}

// What the screens read after a move to the Trash, and after its Undo, is what a fresh walk of
// the same home gives: the moved items stand in the Trash (its card and Caches & Leftovers grow
// by them and their records), the folders they left shrink, the map's total stays. Also when the
// move makes the Trash, which the walk before never saw.
TEST_F(FreeingTest, AfterAMoveAndItsUndoTheFiguresAreAFreshWalks) {
  struct Figures {
    uint64_t trashCard = 0, caches = 0, documents = 0, local = 0, downloads = 0, total = 0;
    bool operator==(const Figures &) const = default;
  };
  const auto figuresOf = [](const AppModel &model, const std::string &home) {
    Figures figures;
    const ScanTree &walked = *model.tree();
    for (const SmartGroup &group : model.smartGroups(std::nullopt))
      if (group.rule.id == "user.trash")
        figures.trashCard = group.bytes;
    for (const auto &[category, bytes] : model.categoryTotals()) {
      if (category == StorageCategory::caches)
        figures.caches = bytes;
      if (category == StorageCategory::documents)
        figures.documents = bytes;
    }
    const auto sizeAt = [&](const std::string &path) -> uint64_t {
      const auto node = walked.find(path);
      return node ? walked.size(*node) : 0;
    };
    figures.local = sizeAt(home + "/.local");
    figures.downloads = sizeAt(home + "/Downloads");
    figures.total = walked.size(0);
    return figures;
  };
  const auto print = [](const Figures &f) {
    return testing::Message() << "trash " << f.trashCard << " caches " << f.caches << " documents "
                              << f.documents << " .local " << f.local << " Downloads "
                              << f.downloads << " total " << f.total;
  };
  Rule userTrash =
      makeRule("user.trash", Safety::review, Kind::command, "trash.empty", "caches.trash");
  userTrash.match = Rule::Match::path("~/.local/share/Trash");
  RuleCatalog catalog;
  catalog.rules = {userTrash};
  fakes.rules->setBundled(catalog);
  const struct {
    const char *name;
    bool trashBefore; // the Trash held something when the walk went by
    std::vector<std::string> moved;
  } cases[] = {
      {"a file", true, {"Downloads/setup.iso"}},
      {"a folder and a file beside", true, {"Downloads/photos", "Downloads/notes.txt"}},
      {"into a Trash the move makes", false, {"Downloads/setup.iso"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    bltest::TempDir home;
    fakes.user->home = home.path();
    bltest::writeFile(home / "Downloads/setup.iso", std::string(3'000'000, 'i'));
    bltest::writeFile(home / "Downloads/photos/a.jpg", std::string(700'000, 'a'));
    bltest::writeFile(home / "Downloads/photos/b.jpg", std::string(900'000, 'b'));
    bltest::writeFile(home / "Downloads/notes.txt", std::string(5'000, 'n'));
    bltest::writeFile(home / ".local/state/keep.txt", "kept");
    trash = std::make_shared<FreedesktopTrash>(home / ".local/share/Trash", ::getuid());
    if (c.trashBefore) {
      bltest::writeFile(home / ".local/share/Trash/files/old.bin", std::string(2'000'000, 'o'));
      bltest::writeFile(home / ".local/share/Trash/info/old.bin.trashinfo",
                        "[Trash Info]\nPath=/old.bin\nDeletionDate=2026-01-01T00:00:00\n");
    }
    const auto walkingModel = [&] {
      auto model = makeModel();
      model->scan(ScanTarget::folder(home.path()), false);
      fakes.executor->runUntilIdle();
      return model;
    };
    scanners = [](const std::string &path, int threads, ExclusionReader ex) {
      return std::make_shared<DiskScanJob>(path, threads, std::move(ex));
    };
    auto model = walkingModel();
    ASSERT_EQ(model->phase(), Phase::ready());
    const Figures before = figuresOf(*model, home.path());

    std::vector<int> request;
    for (const std::string &relative : c.moved)
      request.push_back(*model->tree()->find(home / relative));
    model->freeItems(request);
    fakes.executor->runUntilIdle();
    ASSERT_TRUE(model->lastBatch());
    ASSERT_EQ(model->lastBatch()->items.size(), c.moved.size());
    const Figures moved = figuresOf(*model, home.path());
    const Figures fresh = figuresOf(*walkingModel(), home.path());
    EXPECT_EQ(moved, fresh) << print(moved) << "\n" << print(fresh);
    EXPECT_GT(moved.total, before.total) << "nothing left the disk; the Trash records came";
    EXPECT_GT(moved.trashCard, before.trashCard);

    model->undoLastRemoval();
    fakes.executor->runUntilIdle();
    for (const std::string &relative : c.moved)
      EXPECT_TRUE(pathExists(home / relative)) << relative;
    const Figures undone = figuresOf(*model, home.path());
    const Figures freshAgain = figuresOf(*walkingModel(), home.path());
    EXPECT_EQ(undone, freshAgain) << print(undone) << "\n" << print(freshAgain);
    EXPECT_EQ(undone.downloads, before.downloads);
  }
}

TEST_F(FreeingTest, WorkThreadsHandBackInOrder) {
  // The same freeing with real worker threads, for the thread sanitizer.
  tree = makeTree({file("a.bin", 1000), folder("envs/ok", 10)});
  writeRemovingConda();
  bltest::FakeModelEnv threaded(bltest::ManualExecutor::Work::threads);
  ModelEnv env = threaded.env();
  env.trash = std::make_shared<FreedesktopTrash>(paths::xdgDataHome() + "/Trash", ::getuid());
  env.journalFile = stateDir / "threaded.json";
  env.locateTool = [tool = tools["conda"]](const std::string &name,
                                           const std::string &) -> std::optional<std::string> {
    return name == "conda" ? std::optional(tool) : std::nullopt;
  };
  AppModel model(env);
  bltest::showTree(model, tree, {{condaRule(), at("envs/ok")}});
  model.freeItems({at("envs/ok"), at("a.bin")});
  ASSERT_TRUE(threaded.executor->runUntil([&] { return !model.isRemoving(); }));
  threaded.executor->runUntilIdle();
  EXPECT_EQ(model.toastText(), text(Bytes::format(1000)) + " moved to the Trash" + dot +
                                   text(Bytes::format(10)) + " freed by their tool");
}

} // namespace

// Whatever stands at Baylark.conf, the settings hold and nothing is lost: what a link points to
// is written only when it is our settings file; anything else is never moved, replaced or
// written over (a change is kept in memory) and the user is told once where it is; the
// exclusions read from it keep a file inside the excluded folder from being freed, and the
// folder holding it, and while they may not all have been read (a file another program is
// still writing, settings behind a link that leads nowhere) nothing is freed at all; switches
// read as written by hand; and a write that cannot be stored (a lock another process keeps) says
// so.
TEST_F(FreeingTest, WhateverStandsAtTheSettingsFileTheSettingsHold) {
  const std::string settingsFile = Prefs::filePath();
  bltest::TempDir elsewhere;
  const std::string settings = "[General]\nexclusions=" + root / "keep" + "\nhasSeenWelcome=true\n";
  struct Case {
    const char *name;
    std::function<void()> make;
    int told;       // notices of a file that cannot be used as it stands
    int writeError; // of the first write
    bool excluded;  // keep/inner.bin stays
    bool welcomed;  // hasSeenWelcome read back
    bool frees;     // a Free runs: every exclusion was read
    std::function<void()> check{};
  };
  // The time of the case's settings that read a file away for a moment: it stands still.
  static bltest::HeldSettingsClock heldClock;
  AppModel *shownModel = nullptr; // the model of the case under way
  std::string original;           // what the user's file held, for a case that keeps it
  const auto link = [&](const std::string &target, const std::string &content) {
    bltest::writeFile(target, content);
    bltest::makeDirs(parentFolder(settingsFile));
    ASSERT_EQ(::symlink(target.c_str(), settingsFile.c_str()), 0);
  };
  const auto writeOriginal = [&](const std::string &text) {
    original = text;
    bltest::writeFile(settingsFile, text);
  };
  // The user's file is where it was, byte for byte, and nothing was set aside unasked.
  const auto expectUntouched = [&] {
    EXPECT_TRUE(bltest::readFile(settingsFile) == original) << "the user's file as it was";
    for (const std::string &name :
         listFolder(parentFolder(settingsFile)).value_or(std::vector<std::string>{}))
      EXPECT_FALSE(name.starts_with("Baylark.conf.unreadable")) << name;
  };
  const auto padded = [](std::string head, size_t size) {
    while (head.size() <= size)
      head += "; a comment to pad the file out, long enough to need no other\n";
    return head;
  };
  std::unique_ptr<bltest::TestProcess> holder;
  // Another program rewriting the file in place: it truncates it, writes `half` and waits, the
  // file still open, until it is killed.
  const auto halfWritten = [&](const std::string &half) {
    writeOriginal(settings);
    const std::string written = elsewhere / "half-written";
    bltest::removeTree(written);
    holder = std::make_unique<bltest::TestProcess>(
        std::vector<std::string>{"/bin/sh", "-c",
                                 "exec 3>\"$1\"; printf %s \"$2\" >&3; : >\"$3\"; exec sleep 1000",
                                 "sh", settingsFile, half, written},
        bltest::environmentWith({}));
    // However slow the machine, the half is in the file before the case goes on.
    while (!pathExists(written))
      ASSERT_TRUE(holder->isAlive()) << "the writer ended";
  };
  // The settings, or a folder above them, linked to a disk not mounted.
  const auto linkedNowhere = [&](const std::string &folder, const std::string &gone) {
    bltest::removeTree(folder);
    bltest::makeDirs(parentFolder(folder));
    ASSERT_EQ(::symlink(gone.c_str(), folder.c_str()), 0);
  };
  const auto expectHeldAs = [&](Prefs::Unusable why) {
    const auto held = fakes.prefs->held();
    ASSERT_TRUE(held);
    EXPECT_EQ(held->why, why);
    EXPECT_FALSE(pathExists(elsewhere / "unmounted")) << "nothing made where a link leads";
  };
  const std::vector<Case> cases = {
      {"a link to a settings file", [&] { link(elsewhere / "dotfiles/Baylark.conf", settings); }, 0,
       0, true, true, true,
       [&] {
         struct stat facts {};
         ASSERT_EQ(::lstat(settingsFile.c_str(), &facts), 0);
         EXPECT_TRUE(S_ISLNK(facts.st_mode)) << "the link stays";
         EXPECT_NE(bltest::readFile(elsewhere / "dotfiles/Baylark.conf").find("playSounds=false"),
                   std::string::npos);
       }},
      {"a link to another file", [&] { link(elsewhere / "other.conf", settings); }, 1, 0, true,
       true, true,
       [&] { EXPECT_EQ(bltest::readFile(elsewhere / "other.conf"), settings) << "unchanged"; }},
      {"a folder", [&] { bltest::makeDirs(settingsFile + "/inside"); }, 1, 0, true, false, false,
       [&] {
         EXPECT_TRUE(pathExists(settingsFile + "/inside")) << "left where it is";
         EXPECT_EQ(fakes.prefs->setExclusions({root / "keep"}), 0) << "kept in memory";
       }},
      {"over the read limit", [&] { writeOriginal(padded(settings, Prefs::readLimit)); }, 1, 0,
       true, true, false, expectUntouched},
      {"two readers at once of a file over the read limit, and two processes",
       [&] { writeOriginal(padded(settings, Prefs::readLimit)); }, 1, 0, true, true, false,
       [&] {
         // As the window's read and a Free's file work, each its own Prefs, and two more
         // instances of the application adding exclusions: none of them moves the file.
         std::vector<std::thread> readers;
         std::atomic<int> complete{0};
         for (int i = 0; i < 2; ++i)
           readers.emplace_back([&, i] {
             Prefs own;
             complete += own.exclusionsRead().complete ? 1 : 0;
             own.setLastScans({{"/srv/" + std::to_string(i), "srv", 1.7e9, 1, 1, 1}});
             complete += own.exclusionsRead().complete ? 1 : 0;
           });
         const std::string go = elsewhere / "go";
         std::vector<std::unique_ptr<bltest::TestProcess>> writers;
         for (const char *name : {"first", "second"})
           writers.push_back(std::make_unique<bltest::TestProcess>(
               std::vector<std::string>{BL_PREFS_WRITER, name, "5", go,
                                        elsewhere / (std::string(name) + ".result")},
               bltest::environmentWith({})));
         bltest::writeFile(go, "");
         for (std::thread &reader : readers)
           reader.join();
         for (const auto &writer : writers) {
           writer->waitForEnd();
           EXPECT_EQ(writer->exitStatus(), 0);
         }
         EXPECT_EQ(complete, 0) << "no read took the exclusions as whole";
         expectUntouched();
       }},
      {"a file whose settings come after its first 64 MiB",
       [&] {
         writeOriginal(padded("[General]\n", size_t(70) << 20) + "exclusions=" + root / "keep" +
                       "\nhasSeenWelcome=true\n");
       },
       1, 0, true, false, false,
       [&] {
         EXPECT_TRUE(fakes.prefs->exclusions().empty()) << "not read, so nothing is freed";
         expectUntouched();
       }},
      {"a hand edit that makes it read whole again",
       [&] { writeOriginal(padded(settings, Prefs::readLimit)); }, 1, 0, true, true, true,
       [&] {
         // The user trims the file by hand: it is read whole at once, the change kept in memory
         // is made again on it, and the next write stores both.
         bltest::writeFile(settingsFile, "# trimmed by hand\n" + settings);
         EXPECT_FALSE(fakes.prefs->held());
         EXPECT_EQ(fakes.prefs->exclusions(), std::vector<std::string>{root / "keep"});
         EXPECT_FALSE(fakes.prefs->playSounds());
         ASSERT_EQ(fakes.prefs->setNotificationsEnabled(true), 0);
         const std::string text = bltest::readFile(settingsFile);
         EXPECT_EQ(text.find("# trimmed by hand\n"), 0u) << text;
         EXPECT_NE(text.find("playSounds=false"), std::string::npos) << text;
         EXPECT_NE(text.find("exclusions=" + root / "keep"), std::string::npos) << text;
       }},
      {"a lock another process keeps",
       [&] {
         writeOriginal(settings);
         bltest::makeDirs(parentFolder(settingsFile));
         holder = std::make_unique<bltest::TestProcess>(
             std::vector<std::string>{"/usr/bin/flock", "--no-fork", "-x", settingsFile + ".flock",
                                      "/usr/bin/sleep", "1000"},
             bltest::environmentWith({}));
         // However slow the machine, the holder has the lock before the case goes on.
         for (;;) {
           const StoredStateLock free(settingsFile + ".flock", false);
           if (free.error() == EWOULDBLOCK)
             break;
           ASSERT_TRUE(holder->isAlive()) << "flock(1) ended";
         }
         fakes.prefs->setLockWait(std::chrono::milliseconds(50));
       },
       0, EWOULDBLOCK, true, true, true,
       [&] {
         expectUntouched();
         EXPECT_EQ(fakes.prefs->changeExclusions([](auto list) { return list; }), EWOULDBLOCK);
       }},
      {"10,000 exclusions stored by the app, over 1 MiB",
       [&] {
         std::vector<std::string> many;
         for (int i = 0; i < 10000; ++i)
           many.push_back("/srv/archive/projects/" + std::string(90, 'x') + "/" +
                          std::to_string(i));
         many.push_back(root / "keep"); // the last of the list, the one a cut would lose first
         ASSERT_EQ(fakes.prefs->setExclusions(many), 0);
         ASSERT_EQ(fakes.prefs->setHasSeenWelcome(true), 0);
         ASSERT_GT(bltest::readFile(settingsFile).size(), size_t(1) << 20);
       },
       0, 0, true, true, true,
       [&] {
         const auto stored = fakes.prefs->exclusions();
         ASSERT_EQ(stored.size(), 10001u) << "read back whole";
         EXPECT_EQ(stored.back(), root / "keep");
         // A list the file cannot hold is refused whole, and the file keeps what it held.
         std::vector<std::string> tooMany = stored;
         while (tooMany.size() * 100 <= Prefs::readLimit)
           tooMany.insert(tooMany.end(), stored.begin(), stored.end());
         EXPECT_EQ(fakes.prefs->setExclusions(tooMany), EFBIG);
         EXPECT_EQ(fakes.prefs->exclusions(), stored);
         EXPECT_FALSE(pathExists(settingsFile + ".unreadable")) << "nothing set aside";
       }},
      {"comment lines",
       [&] {
         bltest::writeFile(settingsFile, "; Baylark, kept by hand\n[General]\n# never scan the "
                                         "backups\nexclusions=" +
                                             root / "keep" +
                                             "\n  ; welcome seen\n"
                                             "hasSeenWelcome=true\n# the end\n");
       },
       0, 0, true, true, true,
       [&] {
         const std::string text = bltest::readFile(settingsFile);
         EXPECT_EQ(text.find("; Baylark, kept by hand\n[General]\n"), 0u) << text;
         EXPECT_NE(text.find("# never scan the backups\nexclusions="), std::string::npos) << text;
         EXPECT_NE(text.find("; welcome seen\nhasSeenWelcome=true\n"), std::string::npos) << text;
         EXPECT_NE(text.find("playSounds=false"), std::string::npos) << text;
         EXPECT_EQ(text.substr(text.size() - 10), "# the end\n") << text;
         EXPECT_FALSE(pathExists(settingsFile + ".unreadable")) << "nothing to keep aside";
       }},
      {"an exclusions line crossing the read limit",
       [&] {
         // Written by hand: the app's own writes never pass the limit. The paths that fit are
         // read; the excluded folder comes first.
         std::string text = "[General]\nhasSeenWelcome=true\nexclusions=" + root / "keep";
         for (int i = 0; text.size() <= Prefs::readLimit + 4096; ++i)
           text += ", /srv/archive/" + std::string(200, 'x') + "/" + std::to_string(i);
         writeOriginal(text + "\n");
       },
       1, 0, true, true, false,
       [&] {
         const size_t written = std::count(original.begin(), original.end(), ',') + 1;
         const auto stored = fakes.prefs->exclusions();
         ASSERT_GT(stored.size(), 30000u) << "the first that fit";
         ASSERT_LT(stored.size(), written);
         EXPECT_EQ(stored.front(), root / "keep");
         expectUntouched();
       }},
      {"8 MiB of comments before the exclusions",
       [&] {
         writeOriginal(padded("[General]\n", Prefs::readLimit) + "exclusions=" + root / "keep" +
                       "\nhasSeenWelcome=true\n");
       },
       1, 0, true, true, false,
       [&] {
         EXPECT_EQ(fakes.prefs->exclusions(), std::vector<std::string>{root / "keep"});
         expectUntouched();
       }},
      {"a comment after a value",
       [&] {
         bltest::writeFile(settingsFile, settings + "playSounds=true ; quiet during lectures\n");
       },
       0, 0, true, true, true,
       [&] {
         const std::string text = bltest::readFile(settingsFile);
         EXPECT_NE(text.find("\nplaySounds=false ; quiet during lectures\n"), std::string::npos)
             << text;
         EXPECT_FALSE(pathExists(settingsFile + ".unreadable")) << "carried, nothing kept aside";
       }},
      {"an unclosed section line before the keys",
       [&] { writeOriginal("[broken\n" + settings.substr(10)); }, 1, 0, true, true, false,
       expectUntouched},
      {"\"~/\" exclusions",
       [&] {
         fakes.user->home = root.path();
         bltest::writeFile(settingsFile,
                           "[General]\nexclusions=~/keep, relative/x\nhasSeenWelcome=true\n");
       },
       0, 0, true, true, true},
      {"\"$HOME/\" exclusions",
       [&] {
         fakes.user->home = root.path();
         bltest::writeFile(settingsFile, "[General]\nexclusions=$HOME/keep\nhasSeenWelcome=true\n");
       },
       0, 0, true, true, true},
      {"switches written by hand",
       [&] {
         bltest::writeFile(settingsFile, settings.substr(0, settings.size() - 5) +
                                             "YES\nplaySounds=0\nshowMenuBarItem=no\n"
                                             "notificationsEnabled=On\n");
       },
       0, 0, true, true, true,
       [&] {
         EXPECT_FALSE(fakes.prefs->showMenuBarItem());
         EXPECT_TRUE(fakes.prefs->notificationsEnabled());
       }},
      {"a settings folder linked to a disk not mounted",
       [&] { linkedNowhere(parentFolder(settingsFile), elsewhere / "unmounted/Baylark"); }, 1, 0,
       true, false, false, [&] { expectHeldAs(Prefs::Unusable::danglingLink); }},
      {"a link that leads nowhere above the settings folder",
       [&] { linkedNowhere(paths::xdgConfigHome(), elsewhere / "unmounted/config"); }, 1, 0, true,
       false, false, [&] { expectHeldAs(Prefs::Unusable::danglingLink); }},
      {"a file truncated and its first lines written by a program still writing",
       [&] { halfWritten("[General]\nhasSeenWelcome=true\n"); }, 1, 0, true, true, false,
       [&] { expectHeldAs(Prefs::Unusable::beingWritten); }},
      {"a file truncated and half its exclusion written by a program still writing",
       [&] {
         const std::string line = "exclusions=" + root / "keep";
         halfWritten("[General]\nhasSeenWelcome=true\n" + line.substr(0, line.size() - 3));
       },
       1, 0, true, true, false, [&] { expectHeldAs(Prefs::Unusable::beingWritten); }},
      {"set aside while another program holds it open half written",
       [&] { halfWritten("[General]\nhasSeenWelcome=true\n"); }, 1, 0, true, true, false,
       [&] {
         expectHeldAs(Prefs::Unusable::beingWritten);
         EXPECT_EQ(fakes.prefs->setAsideAndStartAfresh(), EBUSY) << "said, and waited for";
         for (const std::string &name :
              listFolder(parentFolder(settingsFile)).value_or(std::vector<std::string>{}))
           EXPECT_FALSE(name.starts_with("Baylark.conf.unreadable")) << name;
       }},
      {"a writer that lets the file go without writing again", [&] { halfWritten(settings); }, 1, 0,
       true, true, true,
       [&] {
         expectHeldAs(Prefs::Unusable::beingWritten);
         ASSERT_TRUE(shownModel->removalsRefused());
         holder.reset(); // killed: the file stays as it wrote it
         // Nothing else reads the file: the settings look again by themselves.
         ASSERT_TRUE(bltest::waitUntil([&] { return !shownModel->removalsRefused(); }));
         EXPECT_FALSE(fakes.prefs->held());
       }},
      {"the disk a settings folder links to mounted again",
       [&] { linkedNowhere(parentFolder(settingsFile), elsewhere / "later/Baylark"); }, 1, 0, true,
       false, true,
       [&] {
         expectHeldAs(Prefs::Unusable::danglingLink);
         ASSERT_TRUE(shownModel->removalsRefused());
         bltest::writeFile(elsewhere / "mounting/Baylark/Baylark.conf", settings);
         ASSERT_EQ(::rename((elsewhere / "mounting").c_str(), (elsewhere / "later").c_str()), 0);
         ASSERT_TRUE(bltest::waitUntil([&] { return !shownModel->removalsRefused(); }));
         EXPECT_FALSE(fakes.prefs->held());
         EXPECT_TRUE(fakes.prefs->hasSeenWelcome());
         ASSERT_TRUE(bltest::waitUntil([&] {
           return bltest::readFile(elsewhere / "later/Baylark/Baylark.conf")
                      .find("playSounds=false") != std::string::npos;
         })) << "the change kept meanwhile goes in";
       }},
      // Moved out and back (a sync tool's replace, GNU Stow, a checkout): a change made in the
      // gap waits for the file, which the settings read again on a clock of the test's, so the
      // moment lasts for as long as the case does.
      {"moved away a moment after it was read, a change made in the gap",
       [&] {
         fakes.prefs = std::make_shared<Prefs>(std::make_shared<SettingsThread>(heldClock));
         writeOriginal(settings);
         ASSERT_TRUE(fakes.prefs->exclusionsRead().complete);
         ASSERT_EQ(::rename(settingsFile.c_str(), (elsewhere / "moved.conf").c_str()), 0);
       },
       1, 0, true, false, false,
       [&] {
         expectHeldAs(Prefs::Unusable::missing);
         EXPECT_EQ(fakes.prefs->setAsideAndStartAfresh(), EBUSY) << "nothing to set aside";
         EXPECT_FALSE(pathExists(settingsFile)) << "nothing made at the name";
         EXPECT_EQ(bltest::readFile(elsewhere / "moved.conf"), settings);
       }},
      {"a settings file linked to a disk not mounted",
       [&] {
         bltest::makeDirs(parentFolder(settingsFile));
         ASSERT_EQ(::symlink((elsewhere / "unmounted/Baylark.conf").c_str(), settingsFile.c_str()),
                   0);
       },
       1, 0, true, false, false,
       [&] {
         expectHeldAs(Prefs::Unusable::danglingLink);
         EXPECT_EQ(fakes.prefs->held()->link, settingsFile);
         EXPECT_EQ(fakes.prefs->setAsideAndStartAfresh(), ENOENT) << "nothing to set aside";
         struct stat facts {};
         ASSERT_EQ(::lstat(settingsFile.c_str(), &facts), 0);
         EXPECT_TRUE(S_ISLNK(facts.st_mode)) << "the link stays";
       }},
      {"a file where the settings folder should be",
       [&] { bltest::writeFile(parentFolder(settingsFile), "not a folder"); }, 0, ENOTDIR, false,
       false, true,
       [&] {
         EXPECT_NE(fakes.prefs->setExclusions({root / "keep"}), 0);
         EXPECT_TRUE(fakes.prefs->exclusions().empty()) << "only what was stored is read back";
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The last case's settings go first: as they go they write what they kept, into their own.
    fakes.prefs = std::make_shared<Prefs>();
    holder.reset();
    bltest::removeTree(paths::xdgConfigHome());
    bltest::makeDirs(paths::xdgConfigHome());
    fakes.user->home = "/home/tester";
    original.clear();
    tree = makeTree({file("keep/inner.bin", 4), file("free.bin", 4)});
    c.make();
    auto model = showing();
    shownModel = model.get();
    int told = 0;
    QObject counter;
    QObject::connect(fakes.prefs.get(), &Prefs::noticesWaiting, &counter, [&] { ++told; });

    EXPECT_EQ(fakes.prefs->hasSeenWelcome(), c.welcomed);
    EXPECT_EQ(fakes.prefs->setPlaySounds(false), c.writeError);
    EXPECT_EQ(fakes.prefs->playSounds(), c.writeError != 0);
    fakes.executor->runUntilIdle();
    EXPECT_EQ(told, c.told) << "told once";
    if (c.told > 0) {
      ASSERT_TRUE(model->toastText());
      EXPECT_TRUE(model->toastText()->contains(QString::fromStdString(settingsFile)))
          << model->toastText()->toStdString();
    }
    if (c.check)
      c.check();

    model->freeItems({at("keep/inner.bin"), at("free.bin")});
    fakes.executor->runUntilIdle();
    EXPECT_EQ(pathExists(root / "keep/inner.bin"), c.excluded);
    EXPECT_EQ(pathExists(root / "free.bin"), !c.frees);
    if (!c.frees) {
      ASSERT_TRUE(model->toastText());
      EXPECT_TRUE(model->toastText()->contains(
          QString::fromUtf8(RemovalGuard::reason(RemovalGuard::Refusal::exclusionsUnread))))
          << model->toastText()->toStdString();
    }
    // Nor does a Free of the folder that holds the excluded one move anything of it.
    if (c.excluded) {
      model->freeItems({*tree->find(root.path())});
      fakes.executor->runUntilIdle();
      EXPECT_TRUE(pathExists(root / "keep/inner.bin"));
    }

    // Read and written again: nothing more to tell.
    fakes.prefs->hasSeenWelcome();
    fakes.prefs->setPlaySounds(true);
    EXPECT_EQ(told, c.told);
  }
  holder.reset();
  fakes.user->home = "/home/tester";
}

// Setting aside a file that cannot be read whole starts the fresh one with what was read of it:
// the exclusion honoured until then still keeps its folder from being freed, and the user is
// told what the fresh file holds.
TEST_F(FreeingTest, TheSetAsideKeepsTheExclusionsReadBeforeIt) {
  bltest::removeTree(parentFolder(Prefs::filePath()));
  std::string big = "[General]\nexclusions=" + root / "keep" + "\nhasSeenWelcome=true\n";
  while (big.size() <= Prefs::readLimit)
    big += "; a comment to pad the file out, long enough to need no other\n";
  bltest::writeFile(Prefs::filePath(), big);
  tree = makeTree({file("keep/inner.bin", 4), file("free.bin", 4)});
  auto model = showing();
  ASSERT_FALSE(fakes.prefs->exclusionsRead().complete);
  EXPECT_EQ(fakes.prefs->freshStart(), (Prefs::FreshStart{1, 1}));

  std::string kept;
  Prefs::FreshStart fresh;
  ASSERT_EQ(fakes.prefs->setAsideAndStartAfresh(&kept, &fresh), 0);
  EXPECT_EQ(fresh, (Prefs::FreshStart{1, 1}));
  fakes.executor->runUntilIdle();
  ASSERT_TRUE(model->toastText());
  EXPECT_TRUE(model->toastText()->endsWith(QString::fromStdString(
      "Your settings were set aside as " + kept +
      ": the fresh file holds 1 exclusion and 1 other setting, as read from them or changed "
      "since")))
      << model->toastText()->toStdString();
  EXPECT_EQ(fakes.prefs->exclusionsRead().stored, std::vector<std::string>{root / "keep"});
  EXPECT_TRUE(fakes.prefs->exclusionsRead().complete);

  model->freeItems({at("keep/inner.bin"), at("free.bin")});
  fakes.executor->runUntilIdle();
  EXPECT_TRUE(pathExists(root / "keep/inner.bin"));
  EXPECT_FALSE(pathExists(root / "free.bin"));
}
