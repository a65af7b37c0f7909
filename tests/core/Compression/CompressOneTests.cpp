/*
 * Runs the compression of single files on real files and checks that content and metadata survive,
 * whether it succeeds, is refused or is disturbed halfway. compressOne gives either a FileResult,
 * when the file is done with, or a Pending, when the swap has taken place and finalizeSwap must
 * still accept or undo it. Tests disturb the files between those two calls, or inside the first
 * one through hooks and replaced copiers. Nearly all of them end by looking for temporary files
 * left in the folder.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <random>
#include <regex>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "CompressOne.h"
#include "CompressVolume.h"
#include "CompressionMetadata.h"
#include "CompressionRun.h"
#include "SwapRecipe.h"
#include "platform/FileSystem.h"
#include "support/TempDir.h"

using namespace baylark;
using namespace baylark::TransparentCompression;

namespace {

// Both forms of temporary name contain this marker, so one search finds either. A folder that
// can't be listed gives an empty list.
std::vector<std::string> leftovers(const std::string &folder) {
  std::vector<std::string> found;
  for (const std::string &name : listFolder(folder).value_or(std::vector<std::string>{}))
    if (name.find(".baylark-") != std::string::npos)
      found.push_back(name);
  return found;
}

// The fixed time lies later than the file times set by these tests and is the same on every run.
Context contextNow() {
  Context context;
  context.now = 2'000'000'000;
  context.uid = ::getuid();
  return context;
}

class CompressOneOnBtrfs : public bltest::BtrfsVolumeTest {
protected:
  // Runs the first half only: a Pending in the result still needs finalizeSwap. The item carries
  // no expected state, so the file is taken as it is found.
  StepResult step(const std::string &path, Mode mode = Mode::compress, const Hooks &hooks = {},
                  const ContentCopier &copier = copyContent) {
    return compressOne(Item{path, std::nullopt}, 0, mode, contextNow(), volumes_, hooks, copier);
  }

  // Kept by the fixture, so all steps of one test share it, while each test starts with an empty
  // one.
  VolumeCache volumes_;
};

} // namespace

TEST_F(CompressOneOnBtrfs, TextFileIsCompressedThenReverted) {
  const std::string path = at("notes.txt");
  bltest::writeFile(path, bltest::compressibleText(10'000'000));
  ::chmod(path.c_str(), 0640);
  ASSERT_EQ(::lsetxattr(path.c_str(), "user.note", "kept", 4, 0), 0);
  // Mode, attribute and modification time are set to unusual values before the metadata is
  // captured; defaults could come out right by chance even if nothing was carried over.
  bltest::setModified(path, 1'600'000'000);
  const auto digest = sha256OfFile(path);
  const auto before = captureMetadata(path);
  const auto stateBefore = FileState::read(path);
  ASSERT_TRUE(digest && before && stateBefore);

  // Goes through the whole run, not step(), because the record it returns is what revertRecord
  // needs below.
  const CompressionResult result = runOnPaths({path}, 0, [] { return false; }, {});
  ASSERT_EQ(result.files.size(), 1u);
  const FileResult &file = result.files[0];
  ASSERT_EQ(file.outcome, Outcome::compressed) << file.message.value_or("");
  EXPECT_EQ(file.logicalBytes, 10'000'000);
  EXPECT_EQ(file.allocatedBefore, stateBefore->allocatedBytes());
  // Allocated space is compared, as the logical size stays at 10'000'000 whether or not the data
  // is compressed.
  EXPECT_LT(file.allocatedAfter, file.allocatedBefore / 4);
  const auto stateAfter = FileState::read(path);
  ASSERT_TRUE(stateAfter);
  EXPECT_TRUE(stateAfter->flags & compressedFlag);
  EXPECT_EQ(sha256OfFile(path), digest);
  const auto after = captureMetadata(path);
  ASSERT_TRUE(after);
  // Compressed in place: the inode stays, and with it even the creation date.
  EXPECT_EQ(stateAfter->inode, stateBefore->inode);
  EXPECT_EQ(Metadata::differences(*before, *after), std::vector<std::string>{});
  EXPECT_TRUE(leftovers(folder()).empty());
  ASSERT_EQ(result.record.entries.size(), 1u);
  EXPECT_EQ(result.record.entries[0].path, path);

  const CompressionResult reverted = revertRecord(result.record, [] { return false; }, {});
  ASSERT_EQ(reverted.files.size(), 1u);
  EXPECT_EQ(reverted.files[0].outcome, Outcome::decompressed)
      << reverted.files[0].message.value_or("");
  EXPECT_GT(reverted.files[0].allocatedAfter, reverted.files[0].allocatedBefore);
  // A file that was reverted leaves the record, so nothing remains to be reverted a second time.
  EXPECT_TRUE(reverted.record.entries.empty());
  EXPECT_FALSE(FileState::read(path)->flags & compressedFlag);
  EXPECT_EQ(sha256OfFile(path), digest);
  EXPECT_TRUE(leftovers(folder()).empty());
  // Reverting a file that is already plain is a skip with its own reason and not a failure.
  EXPECT_EQ(std::get<FileResult>(step(path, Mode::decompress)).reason, SkipReason::notCompressed);
}

TEST_F(CompressOneOnBtrfs, RandomDataDoesNotCompress) {
  const std::string path = at("random.bin");
  bltest::writeFile(path, bltest::randomBytes(2'000'000, 11));
  // Read long ago: a read now would move the access time.
  const timespec times[2] = {{1'500'000'000, 0}, {1'600'000'000, 0}};
  // The access time is put before the modification time, the case in which Linux's relatime rule
  // updates it on a read. An untouched value therefore shows that the original wasn't read in a
  // way that leaves a trace.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  const StepResult result = step(path);
  ASSERT_TRUE(std::holds_alternative<FileResult>(result));
  EXPECT_EQ(std::get<FileResult>(result).reason, SkipReason::notCompressible);
  EXPECT_TRUE(leftovers(folder()).empty());
  EXPECT_EQ(FileState::read(path)->atime.sec, 1'500'000'000) << "the copy thrown away was read";
}

TEST_F(CompressOneOnBtrfs, FinalChecksRestoreOrReportTheOriginal) {
  const std::string text = bltest::compressibleText(500'000);
  // One file for each way the final check can go, all in the same folder, so the last check for
  // leftovers covers the three together.
  for (const char *name : {"deleted.txt", "moved.txt", "held.txt"})
    bltest::writeFile(at(name), text);

  // After the step the original waits under the temporary name. Unlinking the path removes only
  // what the swap put there, so finalizeSwap can still bring the original back.
  StepResult deleted = step(at("deleted.txt"));
  ASSERT_TRUE(std::holds_alternative<Pending>(deleted));
  ::unlink(at("deleted.txt").c_str());
  const FileResult restored = finalizeSwap(std::get<Pending>(deleted), Mode::compress, {});
  EXPECT_EQ(restored.reason, SkipReason::changed);
  EXPECT_EQ(bltest::readFile(at("deleted.txt")), text);
  EXPECT_FALSE(FileState::read(at("deleted.txt"))->flags & compressedFlag);

  StepResult moved = step(at("moved.txt"));
  ASSERT_TRUE(std::holds_alternative<Pending>(moved));
  // With the original gone from its temporary name there is nothing to put back, so the result can
  // only report it. The new name lacks the marker that leftovers() looks for.
  ASSERT_EQ(::rename(std::get<Pending>(moved).temp.c_str(), at("aside").c_str()), 0);
  EXPECT_EQ(finalizeSwap(std::get<Pending>(moved), Mode::compress, {}).message,
            "the original moved during the operation");

  StepResult held = step(at("held.txt"));
  ASSERT_TRUE(std::holds_alternative<Pending>(held));
  const Pending &pending = std::get<Pending>(held);
  // The key is built from the state of the old file after the swap, and passing it to finalizeSwap
  // marks that file as in use.
  const FileKey key{pending.oldAfterSwap.device, pending.oldAfterSwap.inode};
  const FileResult inUse = finalizeSwap(pending, Mode::compress, {key});
  EXPECT_EQ(inUse.reason, SkipReason::inUse);
  // The inode number shows that the original itself is back at the name, which equal content alone
  // would not prove.
  EXPECT_EQ(FileState::read(at("held.txt"))->inode, pending.original.inode);
  EXPECT_EQ(leftovers(folder()).size(), 0u);
}

// A folder renamed after the analysis: its file has changed, not become unreadable. One renamed
// during the swap changes nothing: the swap acts in the folder it holds.
TEST_F(CompressOneOnBtrfs, AFolderRenamedAwayIsAChangeAndOneRenamedDuringTheSwapIsFollowed) {
  const std::string text = bltest::compressibleText(500'000);
  bltest::makeDirs(at("away"));
  bltest::makeDirs(at("during"));
  bltest::writeFile(at("away/file.txt"), text);
  bltest::writeFile(at("during/file.txt"), text);

  const auto planned = FileState::read(at("away/file.txt"));
  ASSERT_TRUE(planned);
  // The expected state is what makes a missing path count as changed: it proves that the file was
  // there earlier. Without it a missing file is reported as unreadable, as the test of special
  // files shows.
  const Item item{at("away/file.txt"),
                  TransparentCompression::Expected{planned->device, planned->inode, planned->size,
                                                   planned->mtime.date()}};
  ASSERT_EQ(::rename(at("away").c_str(), at("gone").c_str()), 0);
  const auto gone = compressOne(item, 0, Mode::compress, contextNow(), volumes_, {});
  EXPECT_EQ(std::get<FileResult>(gone).reason, SkipReason::changed);
  EXPECT_EQ(bltest::readFile(at("gone/file.txt")), text);

  StepResult swapped = step(at("during/file.txt"));
  ASSERT_TRUE(std::holds_alternative<Pending>(swapped));
  // From here on the path stored in the Pending leads nowhere, so finalizeSwap can succeed only by
  // working relative to the folder it has open. The checks that follow use the new name.
  ASSERT_EQ(::rename(at("during").c_str(), at("renamed").c_str()), 0);
  const FileResult finished = finalizeSwap(std::get<Pending>(swapped), Mode::compress, {});
  EXPECT_EQ(finished.outcome, Outcome::compressed) << finished.message.value_or("");
  EXPECT_EQ(bltest::readFile(at("renamed/file.txt")), text);
  EXPECT_TRUE(FileState::read(at("renamed/file.txt"))->flags & compressedFlag);
  EXPECT_TRUE(leftovers(at("renamed")).empty());
}

TEST_F(CompressOneOnBtrfs, FileEditedBeforeTheSwapIsLeftAlone) {
  const std::string path = at("edited.txt");
  bltest::writeFile(path, bltest::compressibleText(300'000));
  Hooks hooks;
  // Writes one byte more than before, so the size alone tells the edited file from the one that
  // was copied. The edit must survive.
  hooks.beforeSwap = [](const std::string &p) {
    bltest::writeFile(p, bltest::compressibleText(300'001));
  };
  const StepResult result = step(path, Mode::compress, hooks);
  EXPECT_EQ(std::get<FileResult>(result).reason, SkipReason::changed);
  EXPECT_EQ(bltest::readFile(path).size(), 300'001u);
  EXPECT_TRUE(leftovers(folder()).empty());

  // Appended to while it is copied: the copy is longer, and the file changed.
  const ContentCopier appending = [path](int from, int to) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
    const bool appended = ::write(fd, "more", 4) == 4;
    ::close(fd);
    return appended ? copyContent(from, to) : EIO;
  };
  const StepResult appended = step(path, Mode::compress, {}, appending);
  EXPECT_EQ(std::get<FileResult>(appended).reason, SkipReason::changed);
  EXPECT_EQ(bltest::readFile(path).size(), 300'005u);
  EXPECT_TRUE(leftovers(folder()).empty());

  // Moved aside to be saved anew, as vim saves, just before the exchange: nothing to exchange
  // with, and the file changed.
  Hooks movedAside;
  // Acts only on the forward exchange. On a call for the way back the file would already be gone
  // from this name, and the rename would fail the test.
  movedAside.beforeExchange = [](const std::string &p, bool back) {
    if (!back) {
      ASSERT_EQ(::rename(p.c_str(), (p + "~").c_str()), 0);
    }
  };
  // The path is empty afterwards, so the content is looked for under the name with the tilde.
  const StepResult saving = step(path, Mode::compress, movedAside);
  EXPECT_EQ(std::get<FileResult>(saving).reason, SkipReason::changed)
      << std::get<FileResult>(saving).message.value_or("");
  EXPECT_EQ(bltest::readFile(path + "~").size(), 300'005u);
  EXPECT_TRUE(leftovers(folder()).empty());
}

TEST_F(CompressOneOnBtrfs, FailingCopierLeavesNothingBehind) {
  const std::string path = at("data.txt");
  bltest::writeFile(path, bltest::compressibleText(300'000));
  // The copier's error number must reach the message as text, so that the cause isn't lost.
  const FileResult failed =
      std::get<FileResult>(step(path, Mode::compress, {}, [](int, int) { return EIO; }));
  EXPECT_EQ(failed.outcome, Outcome::failed);
  EXPECT_EQ(failed.message, "copy failed: Input/output error");
  // A copy longer than a file nobody touched is a failure, not a change of the file.
  const FileResult longer =
      std::get<FileResult>(step(path, Mode::compress, {}, [](int from, int to) {
        // The extra byte goes into the copy and not into the source, which sets this apart from
        // the appending copier: there the file itself grew and the reason was a change.
        const int error = copyContent(from, to);
        return error ? error : ::write(to, "x", 1) == 1 ? 0 : errno;
      }));
  EXPECT_EQ(longer.message, "copy size differs");
  EXPECT_TRUE(leftovers(folder()).empty());
  EXPECT_EQ(bltest::readFile(path), bltest::compressibleText(300'000));
}

TEST(CompressOne, UnsupportedVolumeAndSpecialFilesAreSkipped) {
  bltest::TempDir dir; // not btrfs
  bltest::writeFile(dir / "a.txt", bltest::compressibleText(300'000));
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("a.txt", (dir / "link").c_str()), 0);
  VolumeCache volumes;
  // Expects a final result: if a swap had been made, std::get would throw and fail the test.
  const auto skip = [&](const std::string &path) {
    return std::get<FileResult>(
               compressOne(Item{path, std::nullopt}, 0, Mode::compress, contextNow(), volumes, {}))
        .reason;
  };
  EXPECT_EQ(skip(dir / "a.txt"), SkipReason::unsupportedVolume);
  // The type must be found without an ordinary open for reading, which would block on a FIFO until
  // a writer came. The link is refused although its target is a regular file, so it isn't
  // followed.
  EXPECT_EQ(skip(dir / "fifo"), SkipReason::notRegularFile);
  EXPECT_EQ(skip(dir / "link"), SkipReason::notRegularFile);
  EXPECT_EQ(skip(dir / "missing"), SkipReason::unreadable);
  const auto state = FileState::read(dir / "a.txt");
  // A size that is one too large stands for a file changed since it was planned. The answer is
  // changed and not unsupportedVolume, so the comparison comes before the check of the volume.
  const Item planned{dir / "a.txt",
                     TransparentCompression::Expected{state->device, state->inode, state->size + 1,
                                                      state->mtime.date()}};
  EXPECT_EQ(std::get<FileResult>(compressOne(planned, 0, Mode::compress, contextNow(), volumes, {}))
                .reason,
            SkipReason::changed);
}

TEST(CompressOne, TemporaryNamesAreNewAndNeverFollowLinks) {
  bltest::TempDir dir;
  const std::string victim = dir / "victim";
  bltest::writeFile(victim, "keep me");
  bltest::writeFile(dir / ".taken", "already here");
  ASSERT_EQ(::symlink(victim.c_str(), (dir / ".planted").c_str()), 0);
  // Offered in this order, the link and the existing file must both be refused before the free
  // name is taken. There is no fourth name, so create must stop at the third.
  std::vector<std::string> names{dir / ".planted", dir / ".taken", dir / ".fresh"};
  size_t next = 0;
  baylark::swapRecipe::Temporary temp;
  // An O_PATH descriptor can't read the folder, but it serves as the base for calls that take a
  // name relative to it.
  const UniqueFd folder(::open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_EQ(temp.create(folder.get(), dir / "file", [&] { return names[next++]; }), 0);
  EXPECT_EQ(temp.path(), dir / ".fresh");
  // Writing through the descriptor and then reading the other two files shows that it belongs to
  // neither of them, nor to the target of the link.
  ASSERT_EQ(::write(temp.fd(), "x", 1), 1);
  EXPECT_EQ(bltest::readFile(victim), "keep me");
  EXPECT_EQ(bltest::readFile(dir / ".taken"), "already here");
  temp.discard();
  EXPECT_FALSE(pathExists(dir / ".fresh"));

  const std::string shortName = tempPath("/d/report.txt");
  EXPECT_TRUE(
      std::regex_match(shortName, std::regex(R"(/d/\.report\.txt\.baylark-[0-9a-f]{1,8}\.tmp)")))
      << shortName;
  // File names are limited to 255 bytes on the usual Linux file systems. The dot, 250 letters, the
  // 9-byte marker, at least one digit and ".tmp" would make 265, so the original name is dropped
  // and a longer unique part takes its place.
  const std::string longName = tempPath("/d/" + std::string(250, 'n'));
  EXPECT_TRUE(std::regex_match(longName, std::regex(R"(/d/\.baylark-[0-9A-F-]{36}\.tmp)")))
      << longName;
}

// Each block starts from the files the one before left behind, so their order matters. The files
// are set up by hand as an exchange would leave them: the copy at the path and the original at the
// temporary name.
TEST(CompressOne, UnexpectedSwapIsUndoneAndExplained) {
  bltest::TempDir dir;
  const std::string path = dir / "file", temp = dir / ".file.tmp";
  const auto identityOf = [](const std::string &p) {
    return baylark::identityAt(AT_FDCWD, p).value_or(baylark::FileIdentity{});
  };
  const UniqueFd folder(::open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));

  // The exchange happened as planned but looked wrong: undone, the copy removed.
  bltest::writeFile(path, "copy");
  bltest::writeFile(temp, "original");
  // Taken while both files exist, since settleUnexpectedSwap tells the files apart by identity and
  // not by name.
  const baylark::FileIdentity copy = identityOf(path), original = identityOf(temp);
  EXPECT_EQ(settleUnexpectedSwap(folder.get(), path, temp, original, copy),
            "unexpected state after swap; original kept at its path");
  EXPECT_EQ(bltest::readFile(path), "original");
  EXPECT_FALSE(pathExists(temp));

  // Another file replaced the copy at the name: it is the user's and stays; the original stays
  // at the temporary name, and both are named.
  ASSERT_EQ(::rename(path.c_str(), temp.c_str()), 0);
  bltest::writeFile(path, "someone else's");
  // An identity that fits no file here is passed for the copy. The real one could mislead, because
  // a file system may give a removed file's inode number to the next new file.
  EXPECT_EQ(settleUnexpectedSwap(folder.get(), path, temp, original, /*copy, gone*/ {0, 1}),
            "unexpected state after swap; another file was put at " + path +
                " since the exchange and stays there; the original is kept at " + temp);
  EXPECT_EQ(bltest::readFile(path), "someone else's");
  EXPECT_EQ(bltest::readFile(temp), "original");

  // The name emptied: the original goes back to it.
  ASSERT_EQ(::unlink(path.c_str()), 0);
  // The original is still at the temporary name from the block above, so with the path free it can
  // simply move back.
  EXPECT_EQ(settleUnexpectedSwap(folder.get(), path, temp, original, {0, 1}),
            "unexpected state after swap; original kept at its path");
  EXPECT_EQ(bltest::readFile(path), "original");
  EXPECT_FALSE(pathExists(temp));

  // The copy written to through the name since the exchange: it stays there, the original
  // beside it.
  ASSERT_EQ(::rename(path.c_str(), temp.c_str()), 0);
  bltest::writeFile(path, "original, and more");
  // The identity matches the file at the path, so only the digest can show that it was written to:
  // it is that of "original", while the file now holds "original, and more". Removing the file as
  // an untouched copy would lose what was added.
  EXPECT_EQ(settleUnexpectedSwap(folder.get(), path, temp, original, identityOf(path),
                                 hexText(*sha256OfFile(temp))),
            "unexpected state after swap; the file at " + path +
                " was written to since the exchange and stays there; the original is kept at " +
                temp);
  EXPECT_EQ(bltest::readFile(path), "original, and more");
  EXPECT_EQ(bltest::readFile(temp), "original");
}
