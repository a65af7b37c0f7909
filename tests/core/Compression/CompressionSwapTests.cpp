/*
 * Checks how an exchanged pair of files is settled: the new copy is kept, the original is put
 * back, or both are left in place with a message saying where the original is. The fixture
 * performs a real exchange and records the states that finalizeSwap compares with the disk. Each
 * test then disturbs one side, claims that a file is open or makes removal fail, and reads both
 * paths afterwards. The last test covers volume answers and free space.
 */
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

#include "CompressionSwap.h"
#include "platform/FileSystem.h"
#include "support/TempDir.h"

using namespace baylark::TransparentCompression;

namespace {

// An original and its new copy exchanged as the one-file step leaves them: the copy at the
// file's path, the original at the temporary path.
class Swapped : public ::testing::Test {
protected:
  void SetUp() override {
    path_ = dir_ / "file.txt";
    temp_ = dir_ / ".file.txt.baylark-1f.tmp";
    // Both texts are 32 bytes long, so size cannot tell the files apart and the tests compare
    // contents.
    bltest::writeFile(path_, "the original, 32 bytes long ....");
    bltest::writeFile(temp_, "the new copy, 32 bytes long ....");
    pending_.index = 3;
    pending_.path = path_;
    pending_.temp = temp_;
    // Read before the exchange, while the original is still at this path.
    pending_.original = *FileState::read(path_);
    // Copies of the pending swap share this one descriptor. O_PATH gives a handle that can anchor
    // calls relative to the folder but cannot read it.
    pending_.folder = std::make_shared<const baylark::UniqueFd>(
        ::open(dir_.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_EQ(::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, path_.c_str(), RENAME_EXCHANGE), 0);
    // After the exchange the names have traded files: the temporary path holds the original and
    // the file's path the new copy.
    pending_.oldAfterSwap = *FileState::read(temp_);
    pending_.newAfterSwap = *FileState::read(path_);
  }
  FileKey keyOf(const std::string &path) const {
    const auto state = FileState::read(path);
    return {state->device, state->inode};
  }

  bltest::TempDir dir_;
  std::string path_, temp_;
  Pending pending_;
};

// Fails without touching the file, so the tests can look at what a refused removal leaves behind.
baylark::Act<baylark::Done> failingRemove(int, const std::string &,
                                          const std::optional<baylark::FileIdentity> &) {
  return baylark::ActError{EBUSY};
}

} // namespace

TEST_F(Swapped, UntouchedSwapStands) {
  const FileResult result = finalizeSwap(pending_, Mode::compress, {});
  EXPECT_EQ(result.outcome, Outcome::compressed);
  EXPECT_EQ(result.logicalBytes, 32);
  EXPECT_EQ(result.allocatedBefore, pending_.original.allocatedBytes());
  EXPECT_EQ(result.modified, pending_.original.mtime.date());
  EXPECT_FALSE(baylark::pathExists(temp_));
  EXPECT_EQ(bltest::readFile(path_), "the new copy, 32 bytes long ....");
  // The first call has removed the original from the temporary path, so a second one finds nothing
  // there and must report that instead of success.
  EXPECT_EQ(finalizeSwap(pending_, Mode::decompress, {}).message,
            "the original moved during the operation");
}

TEST_F(Swapped, DeletedNewCopyPutsTheOriginalBack) {
  ::unlink(path_.c_str());
  const FileResult result = finalizeSwap(pending_, Mode::compress, {});
  EXPECT_EQ(result.outcome, Outcome::skipped);
  EXPECT_EQ(result.reason, SkipReason::changed);
  EXPECT_EQ(bltest::readFile(path_), "the original, 32 bytes long ....");
}

TEST_F(Swapped, FileCreatedAtThePathIsNeverOverwritten) {
  ::unlink(path_.c_str());
  bltest::writeFile(path_, "written meanwhile");
  // A plain rename would replace the file written meanwhile. The original has to stay at the
  // temporary path, and the message names it.
  const FileResult result = putOriginalBack(pending_);
  EXPECT_EQ(result.outcome, Outcome::failed);
  EXPECT_EQ(result.message, "file moved during the operation; original kept at " + temp_);
  EXPECT_EQ(bltest::readFile(path_), "written meanwhile");
  EXPECT_EQ(bltest::readFile(temp_), "the original, 32 bytes long ....");
}

TEST_F(Swapped, MovedOriginalIsReported) {
  // With the original gone from the temporary path there is nothing to put back or remove, so the
  // new copy stays where it is.
  ASSERT_EQ(::rename(temp_.c_str(), (dir_ / "elsewhere").c_str()), 0);
  const FileResult result = finalizeSwap(pending_, Mode::compress, {});
  EXPECT_EQ(result.outcome, Outcome::failed);
  EXPECT_EQ(result.message, "the original moved during the operation");
  EXPECT_EQ(bltest::readFile(path_), "the new copy, 32 bytes long ....");
}

TEST_F(Swapped, OriginalHeldOpenReversesTheSwap) {
  // The key is taken while the temporary path still names the original, so the set says that some
  // process has the original open. Writes through that descriptor would be lost if the original
  // were removed, hence the reversal.
  const FileResult result = finalizeSwap(pending_, Mode::compress, {keyOf(temp_)});
  EXPECT_EQ(result.outcome, Outcome::skipped);
  EXPECT_EQ(result.reason, SkipReason::inUse);
  EXPECT_EQ(bltest::readFile(path_), "the original, 32 bytes long ....");
  EXPECT_FALSE(baylark::pathExists(temp_));
}

TEST_F(Swapped, BothChangedKeepsTheOriginalAside) {
  // The copy is now 20 bytes instead of 32 and no longer matches its recorded state. As the
  // original is in use too, neither file may be discarded.
  bltest::writeFile(path_, "the new copy, edited");
  const FileResult result = finalizeSwap(pending_, Mode::compress, {keyOf(temp_)});
  EXPECT_EQ(result.outcome, Outcome::failed);
  EXPECT_EQ(result.message, "file changed during the operation; the original is kept at " + temp_);
  EXPECT_EQ(bltest::readFile(temp_), "the original, 32 bytes long ....");
}

TEST_F(Swapped, LeftoverNewCopyAfterAReversalIsNamed) {
  // The reversal itself succeeds and only the clean-up after it fails. The temporary path then
  // names the new copy, not the original, and the message has to say so.
  const FileResult result = finalizeSwap(pending_, Mode::compress, {keyOf(temp_)}, failingRemove);
  EXPECT_EQ(result.outcome, Outcome::failed);
  EXPECT_EQ(result.message, "the original is back at its path; could not remove the new copy "
                            "(Device or resource busy); it is left at " +
                                temp_);
  EXPECT_EQ(bltest::readFile(path_), "the original, 32 bytes long ....");
  EXPECT_EQ(bltest::readFile(temp_), "the new copy, 32 bytes long ....");
}

TEST_F(Swapped, FailedRemovalOfTheOriginalNamesIt) {
  // Nothing is open here, so the swap stands and the removal that fails is that of the original.
  const FileResult result = finalizeSwap(pending_, Mode::compress, {}, failingRemove);
  EXPECT_EQ(result.message,
            "could not remove the temporary original at " + temp_ + ": Device or resource busy");
}

TEST(VolumeCache, AnswersOncePerDevice) {
  VolumeCache cache;
  bltest::TempDir dir;
  EXPECT_FALSE(cache.isSupported(dir / "missing", 77)) << "the statistics cannot be read";
  // Same second argument as above but a path that exists: the negative answer is expected again,
  // even where "/" could be compressed.
  EXPECT_FALSE(cache.isSupported("/", 77));
  EXPECT_EQ(availableBytes(dir / "missing/deeper"), 0);
  EXPECT_GT(availableBytes(dir.path()), 0);
}
