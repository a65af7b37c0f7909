/*
 * Checks how AppModel finds double downloads and what it does when one is freed. The fixture works
 * with real files in a temporary home and wraps the file comparison, so a test can see which pairs
 * were compared and whether that was off the main thread. The model's comparisons wait on a fake
 * executor until a test lets it run, which leaves room to change the shown tree before their
 * result arrives. Freeing a copy depends on the earlier file as it is at that moment, not as it
 * was when the finding was made.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "AppModel.h"
#include "DiskScanner.h"
#include "platform/Paths.h"
#include "support/ArrangeModel.h"
#include "support/FakeModelEnv.h"
#include "support/ShownTree.h"
#include "support/TempDir.h"

using namespace baylark;
using bltest::ManualExecutor;
using bltest::TempDir;

namespace {

// Two downloads of the same large content: "disk.iso" and its numbered copy.
class DownloadsTest : public ::testing::Test {
protected:
  struct Comparison {
    std::string first, second;
    bool offMainThread = false;
  };

  // The home is set before makeModel asks the fakes for an environment, so the model looks in the
  // temporary directory.
  DownloadsTest() {
    fakes.user->home = home.path();
    for (const char *name : {"Downloads/disk.iso", "Downloads/disk (1).iso"})
      sparseFile(home / name, 256 << 20);
    bltest::writeFile(home / "Downloads/notes.txt", "notes");
  }
  // Growing an empty file leaves a hole that reads as zeros, so both files of 256 MiB (256 << 20
  // bytes) have equal contents yet take hardly any disk space. The assertion sits in a void
  // function because GoogleTest does not allow it in a constructor.
  static void sparseFile(const std::string &path, off_t size) {
    bltest::writeFile(path, "");
    ASSERT_EQ(::truncate(path.c_str(), size), 0);
  }
  std::unique_ptr<AppModel> makeModel() {
    ModelEnv env = fakes.env();
    env.sameDownloads = [this](const std::string &first, const std::string &second,
                               const CancelTest &stopped) {
      // Noted before the comparison itself, which still reads the files. The lambda holds the
      // fixture's pointer, so a model must not outlive the test object.
      comparisons.push_back({first, second, ManualExecutor::runningDetached()});
      return DownloadsHygiene::sameContentsUnless(first, second, stopped);
    };
    auto model = std::make_unique<AppModel>(env);
    fakes.executor->runUntilIdle();
    return model;
  }

  TempDir home;
  bltest::FakeModelEnv fakes;
  std::vector<Comparison> comparisons;
};

} // namespace

TEST_F(DownloadsTest, TwoLargeDownloadsAreComparedOnlyOffTheMainThread) {
  const auto tree = DiskScanner::scan(home.path(), 2);
  bltest::ScanOutcome outcome;
  outcome.tree = tree;
  fakes.scanners->push(outcome);
  auto model = makeModel();
  model->scan(fakes.env().homeTarget(), false);
  fakes.executor->runUntilIdle();
  ASSERT_EQ(model->downloadFindings().size(), 1u) << "at scan completion";
  EXPECT_EQ(tree->path(model->downloadFindings()[0].node), home / "Downloads/disk (1).iso");
  EXPECT_EQ(model->downloadFindings()[0].reason, "disk.iso");

  // A removal looks again; the comparison waits for a worker, never the main thread.
  model->forgetRemoved({home / "Downloads/notes.txt"});
  // The one entry is from the scan; the second comes only when the executor runs the queued look.
  EXPECT_EQ(comparisons.size(), 1u) << "forgetRemoved itself compares nothing";
  fakes.executor->runUntilIdle();
  ASSERT_EQ(comparisons.size(), 2u);
  for (const Comparison &comparison : comparisons) {
    EXPECT_EQ(comparison.first, home / "Downloads/disk.iso");
    EXPECT_TRUE(comparison.offMainThread);
  }
  EXPECT_EQ(model->downloadFindings().size(), 1u);
}

TEST_F(DownloadsTest, FindingsOfATreeNoLongerShownAreDropped) {
  const auto tree = DiskScanner::scan(home.path(), 2);
  auto model = makeModel();
  bltest::showTree(*model, tree);
  bltest::arrange(*model).discoverFindings(); // its comparison is still to run
  // Another tree is shown while the first one's comparison is still queued. The counter is
  // connected after that, so it would count only a late result.
  bltest::showTree(*model, DiskScanner::scan(home / "Downloads", 2));
  int changes = 0;
  QObject::connect(model.get(), &AppModel::downloadFindingsChanged, [&] { ++changes; });
  fakes.executor->runUntilIdle();
  EXPECT_EQ(comparisons.size(), 1u);
  EXPECT_EQ(changes, 0);
  EXPECT_TRUE(model->downloadFindings().empty());
}

// A double download goes only while its earlier file is still there as it was: trashed first in
// the same removal, gone, put elsewhere by another file or by a link to the copy since, the copy
// is the last one and stays.
TEST_F(DownloadsTest, TheLastCopyOfADownloadStays) {
  enum class Earlier { goesFirst, gone, replacedByAnotherFile, replacedByALinkToTheCopy };
  for (const Earlier earlier : {Earlier::goesFirst, Earlier::gone, Earlier::replacedByAnotherFile,
                                Earlier::replacedByALinkToTheCopy}) {
    // Indexed by the enum's value, so the order has to match it.
    static const char *const names[] = {"goes first", "gone", "replaced by another file",
                                        "replaced by a link to the copy"};
    SCOPED_TRACE(names[static_cast<int>(earlier)]);
    TempDir own;
    fakes.user->home = own.path();
    bltest::writeFile(own / "Downloads/a.bin", "same");
    bltest::writeFile(own / "Downloads/a (1).bin", "same");
    const auto tree = DiskScanner::scan(own.path(), 2);
    ModelEnv env = fakes.env();
    env.trash = std::make_shared<FreedesktopTrash>(paths::xdgDataHome() + "/Trash", ::getuid());
    env.journalFile = own / "journal.json";
    auto model = std::make_unique<AppModel>(env);
    fakes.executor->runUntilIdle();
    bltest::showTree(*model, tree);
    const int downloads = *tree->find(own / "Downloads");
    bltest::arrange(*model).setDownloadFindings(
        DownloadsHygiene::findings(*tree, downloads, {}, DownloadsHygiene::sameContents, {}));
    ASSERT_EQ(model->downloadFindings().size(), 1u);
    const int copy = model->downloadFindings()[0].node;
    const int original = model->downloadFindings()[0].original;
    const std::string earlierFile = own / "Downloads/a.bin";
    switch (earlier) {
    case Earlier::goesFirst:
      // The order matters: by the time the copy's turn comes its original has already been
      // trashed, so the copy is the last one.
      model->freeItems({original, copy});
      break;
    case Earlier::gone:
      ASSERT_EQ(::unlink(earlierFile.c_str()), 0);
      model->freeItems({copy});
      break;
    case Earlier::replacedByAnotherFile: // kept aside, so its inode number is not reused
      ASSERT_EQ(::rename(earlierFile.c_str(), (own / "a.bin.kept").c_str()), 0);
      bltest::writeFile(earlierFile, "same");
      model->freeItems({copy});
      break;
    case Earlier::replacedByALinkToTheCopy:
      ASSERT_EQ(::unlink(earlierFile.c_str()), 0);
      // The relative target resolves within Downloads, so the old path still reads "same", but
      // from the copy itself: equal contents alone do not prove a second file.
      ASSERT_EQ(::symlink("a (1).bin", earlierFile.c_str()), 0);
      model->freeItems({copy});
      break;
    }
    fakes.executor->runUntilIdle();
    EXPECT_EQ(bltest::readFile(own / "Downloads/a (1).bin"), "same");
    // In the other two cases something stands at this path again, so only these two can expect it
    // empty.
    if (earlier == Earlier::goesFirst || earlier == Earlier::gone) {
      EXPECT_EQ(pathExists(own / "Downloads/a.bin"), false);
    }
    EXPECT_NE(model->toastText().value_or(QString()).indexOf("last copy"), -1)
        << model->toastText().value_or(QString()).toStdString();
  }
}
