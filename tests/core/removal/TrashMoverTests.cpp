/*
 * Moves files and folders into a freedesktop Trash and back on real file systems, and checks what
 * is left on disk. Most tests build a FreedesktopTrash over a temporary folder, take a guard from
 * that same object, move an item, then compare three places: the original path, the entry in
 * files/ and its record in info/. Undo tests put an OperationJournal on top, so that the batch
 * returned by recordTrash leads back through restore. Cases that need root, an inode flag or
 * trash-cli skip where these are not available, so a run without root covers less.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <linux/fs.h>
#include <regex>
#include <sched.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "OperationJournal.h"
#include "TrashMover.h"
#include "core/removal/TrashTools.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "support/LookedEntries.h"
#include "support/TempDir.h"
#include "support/TestGuard.h"

using baylark::FreedesktopTrash;
using baylark::OperationJournal;
using baylark::pathExists;
using baylark::TrashResult;
using bltest::hasTrashCli;
using bltest::infoPathOf;
using bltest::readFile;
using bltest::runTool;
using bltest::TempDir;
using bltest::ToolRun;
using bltest::writeFile;

namespace {

// Used with regex_match, so the whole text has to fit: header first, then Path, then DeletionDate,
// and nothing after the last newline. Group 1 is the path as stored, still percent-encoded. The
// date is checked for its shape only.
const std::regex infoShape(
    "\\[Trash Info\\]\nPath=([^\n]*)\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n");

// A tmpfs of our own, so items live on another device than the home trash. Needs root.
class ScratchVolume {
public:
  // Without root nothing is tried and mounted() stays false, so a test has to ask mounted() before
  // it relies on a second device. A new mount namespace can still share mount events with its
  // parent, which is why "/" is made private, recursively, before the tmpfs is mounted.
  ScratchVolume() {
    if (::geteuid() != 0)
      return;
    // Keep our mounts out of the machine's namespace when we can.
    if (::unshare(CLONE_NEWNS) == 0)
      ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
    // The tmpfs covers the temporary folder, so path() stays the same but now leads to another
    // device. A failed unshare does not stop this step; the mount is then made in the current
    // namespace.
    mounted_ = ::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, "size=16m") == 0;
  }
  // The body runs before the members are destroyed, so the tmpfs is off the folder by the time
  // dir_ goes. A lazy detach works even while something on the volume is still open.
  ~ScratchVolume() {
    if (mounted_)
      ::umount2(dir_.path().c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string &path() const { return dir_.path(); }
  std::string operator/(const std::string &relative) const { return dir_ / relative; }
  // Call this after the test's files are written: the remount keeps the content, but later writes
  // fail with EROFS. It returns false when the kernel refuses the remount.
  bool makeReadOnly() {
    return ::mount(nullptr, dir_.path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

private:
  TempDir dir_;
  bool mounted_ = false;
};

// A mover that lets a test act between the journal's choice of destination and the move.
class InterposingMover : public baylark::TrashMover {
public:
  InterposingMover(std::shared_ptr<baylark::TrashMover> inner,
                   std::function<void(const std::string &)> before)
      : inner_(std::move(inner)), before_(std::move(before)) {}
  // Passes straight through; only restore is interposed, so trashing behaves as it does with the
  // inner mover.
  TrashResult moveToTrash(const std::string &path, const baylark::RemovalGuard &guard) override {
    return inner_->moveToTrash(path, guard);
  }
  // By now the caller has settled on the destination. What before_ creates there is therefore in
  // place when the inner mover tries to put the item back.
  TrashResult restore(const std::string &trashed, const std::string &destination) override {
    before_(destination);
    return inner_->restore(trashed, destination);
  }

private:
  std::shared_ptr<baylark::TrashMover> inner_;
  // Called on every restore, so it must not be empty: calling an empty std::function throws.
  // Whatever it captures by reference has to outlive the mover.
  std::function<void(const std::string &)> before_;
};

} // namespace

TEST(Trash, HomeTrashGetsTheItemAndAnEncodedInfoFile) {
  TempDir home;
  FreedesktopTrash trash(home / "data/Trash", ::getuid());
  // The name holds a space, a percent sign and a two-byte UTF-8 letter. In files/ it keeps these
  // bytes as they are; in the record they become %20, %25 and %C3%BC, while the slashes stay
  // plain.
  const std::string item = home / "docs/a b%\xC3\xBC.txt";
  writeFile(item, "content");
  const TrashResult moved = trash.moveToTrash(item, bltest::guardOf(trash));
  ASSERT_TRUE(moved.ok()) << moved.message;
  EXPECT_EQ(moved.path, home / "data/Trash/files/a b%\xC3\xBC.txt");
  EXPECT_FALSE(pathExists(item));
  EXPECT_EQ(readFile(moved.path), "content");

  std::smatch match;
  const std::string info = readFile(infoPathOf(moved.path));
  ASSERT_TRUE(std::regex_match(info, match, infoShape)) << info;
  EXPECT_EQ(match[1].str(), home / "docs/a%20b%25%C3%BC.txt");
  // Zeroed first, so if stat fails the mode reads 0 and the check below fails instead of comparing
  // garbage.
  struct stat st {};
  ::stat((home / "data/Trash/info").c_str(), &st);
  // The test never makes this folder, so its mode comes from the move: the owner has full access
  // and everyone else none.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// "one" takes same.txt and "two" finds it used and takes same.txt.2. For "three" the number 3 has
// no entry in files/ but does have a record in info/, so the item goes on to same.txt.4. A name is
// free only when both folders lack it.
TEST(Trash, CollidingNamesGetNumberedNamesAndOrphanInfoFilesAreSkipped) {
  TempDir home;
  FreedesktopTrash trash(home / "Trash", ::getuid());
  std::vector<std::string> trashed;
  for (const char *folder : {"one", "two", "three"}) {
    writeFile(home / (std::string(folder) + "/same.txt"), folder);
    // Written just before the third move, so the first two see only their own records. Its text is
    // not a valid record, yet it still reserves the number and must survive unchanged.
    if (std::string(folder) == "three")
      writeFile(home / "Trash/info/same.txt.3.trashinfo", "left by another program");
    const TrashResult moved =
        trash.moveToTrash(home / (std::string(folder) + "/same.txt"), bltest::guardOf(trash));
    ASSERT_TRUE(moved.ok()) << moved.message;
    trashed.push_back(moved.path);
  }
  EXPECT_EQ(trashed, (std::vector<std::string>{home / "Trash/files/same.txt",
                                               home / "Trash/files/same.txt.2",
                                               home / "Trash/files/same.txt.4"}));
  EXPECT_EQ(readFile(trashed[1]), "two");
  EXPECT_EQ(readFile(home / "Trash/info/same.txt.3.trashinfo"), "left by another program");
  std::smatch match;
  const std::string info = readFile(infoPathOf(trashed[2]));
  ASSERT_TRUE(std::regex_match(info, match, infoShape));
  // The record keeps the original name; the number 4 appears only in the Trash.
  EXPECT_EQ(match[1].str(), home / "three/same.txt");
}

TEST(Trash, BadInputFailsPerItemAndMovesNothing) {
  TempDir home;
  FreedesktopTrash trash(home / "Trash", ::getuid());
  writeFile(home / "keep/x", "x");
  // This move has to come first: it makes the Trash exist and gives the table below a real path
  // inside it.
  const TrashResult first = trash.moveToTrash(home / "keep/x", bltest::guardOf(trash));
  ASSERT_TRUE(first.ok());
  struct Case {
    std::string path;
    int error;
    const char *reason;
  };
  // The Trash folder itself counts as lying in the Trash, while the folder above it is refused for
  // another reason: moving it would put the Trash inside itself.
  const std::vector<Case> cases = {
      {home / "missing", ENOENT, "No such file or directory"},
      {home / "missing-folder/x", ENOENT, "No such file or directory"},
      {"relative/path", EINVAL, "not an absolute path"},
      {first.path, EINVAL, "already in the Trash"},
      {home / "Trash", EINVAL, "already in the Trash"},
      {home.path(), EINVAL, "holds the Trash itself"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    const TrashResult result = trash.moveToTrash(c.path, bltest::guardOf(trash));
    EXPECT_EQ(result.error, c.error);
    EXPECT_NE(result.message.find(c.reason), std::string::npos) << result.message;
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(result.message.rfind(c.path, 0), 0u) << "the reason names the path";
  }
  EXPECT_TRUE(pathExists(first.path));
}

// The Trash's parent is a regular file, so its folders cannot be made and the move ends with
// ENOTDIR. The message is path, colon, space, reason, and this path holds a colon and space of its
// own. Cutting the message at the first one would give "this/x: ..." as the reason, so the reason
// has to come as a field of its own.
TEST(Trash, ReasonIsAValueAlsoWhenPathsHoldColonSpace) {
  TempDir home;
  writeFile(home / "odd: name", "a file where the Trash's parent should be");
  writeFile(home / "keep: this/x", "x");
  FreedesktopTrash trash(home / "odd: name/Trash", ::getuid());
  const TrashResult result = trash.moveToTrash(home / "keep: this/x", bltest::guardOf(trash));
  EXPECT_EQ(result.error, ENOTDIR);
  EXPECT_EQ(result.reason, std::strerror(ENOTDIR));
  EXPECT_EQ(result.message, home / "keep: this/x: " + std::strerror(ENOTDIR));
  EXPECT_EQ(readFile(home / "keep: this/x"), "x");
}

// Sets or clears the immutable flag; false where the file system or our rights refuse it.
bool setImmutable(const std::string &path, bool on) {
  // Read access is enough for the flag calls. O_NOFOLLOW makes a symbolic link fail here, so the
  // flag is never set on a link's target.
  baylark::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  int flags = 0;
  if (file.fd < 0 || ::ioctl(file.fd, FS_IOC_GETFLAGS, &flags) != 0)
    return false;
  // The flags are read, changed in one bit and written back, so the file's other attributes are
  // kept.
  flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
  return ::ioctl(file.fd, FS_IOC_SETFLAGS, &flags) == 0;
}

TEST(Trash, RestoreReportsATrashRecordThatCouldNotBeRemoved) {
  TempDir home;
  const auto trash = std::make_shared<FreedesktopTrash>(home / "Trash", ::getuid());
  OperationJournal journal(home / "journal.json", trash);
  const std::string item = home / "docs/letter.txt";
  writeFile(item, "mine");
  // The number beside the path equals the length of the content, 4 bytes for "mine".
  const auto recorded = journal.recordTrash(bltest::batchDate(), bltest::looked({{item, 4}}), {},
                                            false, bltest::guardOf(*trash));
  ASSERT_TRUE(recorded.batch);
  const std::string info = infoPathOf(recorded.batch->items[0].trashed);
  // An immutable record cannot be unlinked, not even by root.
  if (!setImmutable(info, true))
    GTEST_SKIP() << "needs root on a file system with the immutable flag";
  const auto outcome = journal.undo(recorded.batch->id, bltest::removalGuard());
  // Cleared before any assertion on the outcome: a failing ASSERT leaves the test at once, and a
  // record that is still immutable could not be deleted with the temporary folder.
  const bool cleared = setImmutable(info, false);
  ASSERT_TRUE(cleared);
  EXPECT_TRUE(outcome.failures.empty());
  EXPECT_EQ(readFile(item), "mine");
  // Undo counts as a success because the item is back; the record that stayed behind is reported
  // in a list apart from the failures. Its path is the original item, while its message starts
  // with the path of the info file.
  ASSERT_EQ(outcome.leftoverRecords.size(), 1u);
  EXPECT_EQ(outcome.leftoverRecords[0].path, item);
  EXPECT_EQ(outcome.leftoverRecords[0].error, EPERM);
  EXPECT_EQ(outcome.leftoverRecords[0].message.rfind(info + ": ", 0), 0u);
  EXPECT_TRUE(journal.batch(recorded.batch->id)->undone) << "the item itself is back";
}

TEST(Trash, RestoreRemovesTheInfoFileAndRefusesToOverwrite) {
  TempDir home;
  auto live = std::make_shared<FreedesktopTrash>(home / "Trash", ::getuid());
  // The lambda holds this by reference, so setting it to false later also quiets the mover the
  // journal already uses.
  bool intrude = true;
  auto mover = std::make_shared<InterposingMover>(live, [&](const std::string &destination) {
    if (intrude)
      writeFile(destination, "arrived meanwhile");
  });
  OperationJournal journal(home / "journal.json", mover);
  const std::string item = home / "docs/letter.txt";
  writeFile(item, "mine");
  const auto recorded = journal.recordTrash(bltest::batchDate(), bltest::looked({{item, 4}}), {},
                                            false, bltest::guardOf(*live));
  ASSERT_TRUE(recorded.batch);
  const std::string trashed = recorded.batch->items[0].trashed;
  const std::string info = infoPathOf(trashed);
  ASSERT_TRUE(pathExists(info));

  // The original path is free when the journal picks it, and the intruder's file appears just
  // before the move. The restore must answer EEXIST; a plain rename would silently replace that
  // file.
  const auto refused = journal.undo(recorded.batch->id, bltest::removalGuard());
  ASSERT_EQ(refused.failures.size(), 1u);
  EXPECT_EQ(refused.failures[0].error, EEXIST);
  EXPECT_EQ(readFile(item), "arrived meanwhile");
  EXPECT_EQ(readFile(trashed), "mine");
  EXPECT_TRUE(pathExists(info)) << "a failed restore keeps the Trash record";
  EXPECT_FALSE(journal.batch(recorded.batch->id)->undone);

  // The failed undo left the batch open, so it can be tried again. The intruder's letter.txt now
  // holds the original name, and the journal picks "letter (restored).txt" instead.
  intrude = false;
  ASSERT_TRUE(journal.undo(recorded.batch->id, bltest::removalGuard()).failures.empty());
  EXPECT_EQ(readFile(home / "docs/letter (restored).txt"), "mine");
  EXPECT_FALSE(pathExists(trashed));
  EXPECT_FALSE(pathExists(info));
}

TEST(Trash, RestoreOutsideATrashLeavesLookAlikeInfoFilesAlone) {
  TempDir home;
  FreedesktopTrash trash(home / "Trash", ::getuid());
  // The folders are laid out like a Trash, files/ beside info/, but are not one. The layout alone
  // must not make restore delete the .trashinfo file next door.
  writeFile(home / "work/files/notes", "n");
  writeFile(home / "work/info/notes.trashinfo", "the user's own file");
  ASSERT_TRUE(trash.restore(home / "work/files/notes", home / "notes").ok());
  EXPECT_EQ(readFile(home / "notes"), "n");
  EXPECT_EQ(readFile(home / "work/info/notes.trashinfo"), "the user's own file");
}

TEST(Trash, VolumeTrashFollowsTheTopFolderRules) {
  struct Case {
    const char *name;
    std::function<void(const ScratchVolume &)> prepare;
    std::string expectedTrash; // relative to the volume
  };
  const std::string uid = std::to_string(::getuid());
  // A shared .Trash is used only when it is a real folder with the sticky bit; otherwise the item
  // goes to .Trash- plus the user id at the volume's top. The chmod after each mkdir matters
  // because mkdir applies the umask: with 022, 01777 would become 01755.
  const std::vector<Case> cases = {
      {"no shared trash", [](const ScratchVolume &) {}, ".Trash-" + uid},
      {"sticky shared trash",
       [](const ScratchVolume &v) {
         ::mkdir((v / ".Trash").c_str(), 01777);
         ::chmod((v / ".Trash").c_str(), 01777);
       },
       ".Trash/" + uid},
      {"shared trash without sticky bit",
       [](const ScratchVolume &v) {
         ::mkdir((v / ".Trash").c_str(), 0777);
         ::chmod((v / ".Trash").c_str(), 0777);
       },
       ".Trash-" + uid},
      {"shared trash is a link",
       [](const ScratchVolume &v) {
         ::mkdir((v / "elsewhere").c_str(), 01777);
         ::chmod((v / "elsewhere").c_str(), 01777);
         ::symlink("elsewhere", (v / ".Trash").c_str());
       },
       ".Trash-" + uid},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh volume, so a .Trash prepared by one case cannot decide the next.
    ScratchVolume volume;
    if (!volume.mounted())
      GTEST_SKIP() << "needs root to mount a scratch tmpfs for volume trashes";
    TempDir home;
    FreedesktopTrash trash(home / "Trash", ::getuid());
    // Runs after the trash object is built, so the volume's Trash cannot have been chosen in the
    // constructor.
    c.prepare(volume);
    writeFile(volume / "work/notes.txt", "n");
    const TrashResult moved = trash.moveToTrash(volume / "work/notes.txt", bltest::guardOf(trash));
    ASSERT_TRUE(moved.ok()) << moved.message;
    EXPECT_EQ(moved.path, volume / (c.expectedTrash + "/files/notes.txt"));
    std::smatch match;
    const std::string info = readFile(infoPathOf(moved.path));
    ASSERT_TRUE(std::regex_match(info, match, infoShape)) << info;
    EXPECT_EQ(match[1].str(), "work/notes.txt") << "volume trashes record paths from their top";
    EXPECT_FALSE(pathExists(home / "Trash/files/notes.txt"));
    // Matters for the link case: nothing may be made in the folder that the .Trash link leads to.
    EXPECT_FALSE(pathExists(volume / "elsewhere/" + uid));

    // The Trash on a volume counts as Trash just as the home one does, so trashing an item twice
    // is refused.
    const TrashResult again = trash.moveToTrash(moved.path, bltest::guardOf(trash));
    EXPECT_EQ(again.error, EINVAL) << "already in the Trash";
    ASSERT_TRUE(trash.restore(moved.path, volume / "work/notes.txt").ok());
    EXPECT_EQ(readFile(volume / "work/notes.txt"), "n");
    EXPECT_FALSE(pathExists(infoPathOf(moved.path)));
  }
}

// A home Trash that is a link is decided on once: the user's own link to a folder on the volume
// of the folder holding it is used; a link to another volume, or another user's link, refuses
// every item and names where it leads.
TEST(Trash, AHomeTrashThatIsALinkIsUsedOnlyAsTheUsersOwnOnItsVolume) {
  struct Case {
    const char *name;
    bool otherVolume, othersLink, used;
  };
  const std::vector<Case> cases = {
      {"the user's own link on the same volume", false, false, true},
      {"a link to another volume", true, false, false},
      {"another user's link", false, true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ScratchVolume volume;
    // The first case needs no second device and runs without root. The skip then comes at the
    // second case and ends the whole test.
    if ((c.otherVolume || c.othersLink) && !volume.mounted())
      GTEST_SKIP() << "needs root to mount a scratch tmpfs and to give a link away";
    TempDir home;
    const std::string target = c.otherVolume ? volume / "elsewhere" : home / "elsewhere";
    bltest::makeDirs(target);
    ASSERT_EQ(::symlink(target.c_str(), (home / "Trash").c_str()), 0);
    if (c.othersLink) {
      // lchown changes the owner of the link itself; chown would follow it and change the target
      // folder instead.
      ASSERT_EQ(::lchown((home / "Trash").c_str(), 65534, 65534), 0);
    }
    writeFile(home / "work/a.txt", "a");
    writeFile(home / "work/b.txt", "b");
    // Built once the link is in place and then used for two items, which shows that the second
    // gets the same answer as the first.
    FreedesktopTrash trash(home / "Trash", ::getuid());
    for (const char *name : {"a.txt", "b.txt"}) {
      const TrashResult moved = trash.moveToTrash(home / "work/" + name, bltest::guardOf(trash));
      if (c.used) {
        ASSERT_TRUE(moved.ok()) << moved.message;
        // The reported path goes through the resolved target, not through the link. realPath gives
        // an optional, and the target was made above, so it has a value here.
        EXPECT_EQ(moved.path, *baylark::realPath(target) + "/files/" + name);
        continue;
      }
      EXPECT_FALSE(moved.ok());
      EXPECT_EQ(moved.reason, "the home Trash is a link to " + target);
      EXPECT_TRUE(pathExists(home / "work/" + name));
    }
    // A refused item must not end up in a Trash at the top of the other volume either.
    EXPECT_FALSE(pathExists(volume / (".Trash-" + std::to_string(::getuid()))));
  }
}

// The guard is made when the application starts; the Trash may be made, or become a link, only
// later. At the move, what lies in the Trash as it stands then, or holds it, stays where it is.
TEST(Trash, TheMoveRefusesTheTrashAsItStandsAtTheMoveNotAsTheGuardWasMade) {
  struct Case {
    const char *name;
    bool linkedLater;
    std::string item; // below home
    baylark::RemovalGuard::Refusal refusal;
  };
  using Refusal = baylark::RemovalGuard::Refusal;
  // With the link in place the Trash is really outer/box. outer/box/files/old lies inside it and
  // gives inTrash; outer lies above it and gives holdsTrash, although neither path mentions the
  // Trash.
  const std::vector<Case> cases = {
      {"made after the guard, an item in it", false, ".local/share/Trash/files/old",
       Refusal::inTrash},
      {"made after the guard, the Trash itself", false, ".local/share/Trash", Refusal::inTrash},
      {"a link since the guard, an item where it leads", true, "outer/box/files/old",
       Refusal::inTrash},
      {"a link since the guard, a folder holding where it leads", true, "outer",
       Refusal::holdsTrash},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    const std::string trashPath = home / ".local/share/Trash";
    bltest::makeDirs(home / ".local/share");
    if (c.linkedLater)
      bltest::makeDirs(trashPath + "/files");
    FreedesktopTrash trash(trashPath, ::getuid());
    // The order is the point of the test: trash object, then guard, then the change on disk. With
    // the change made earlier, the guard could already know about it.
    const baylark::RemovalGuard guard = bltest::guardOf(trash, home.path());
    if (c.linkedLater) {
      // The real folder is moved aside because symlink fails when the name is taken.
      ASSERT_EQ(::rename(trashPath.c_str(), (home / "old-trash").c_str()), 0);
      bltest::makeDirs(home / "outer/box/files/old");
      ASSERT_EQ(::symlink((home / "outer/box").c_str(), trashPath.c_str()), 0);
    } else {
      bltest::makeDirs(trashPath + "/files/old");
    }
    const TrashResult moved = trash.moveToTrash(home / c.item, guard);
    EXPECT_FALSE(moved.ok()) << moved.path;
    EXPECT_EQ(moved.refusal, c.refusal) << moved.message;
    EXPECT_TRUE(pathExists(home / c.item));
  }
}

// A bind mount shows the same device number as its source, but rename across two mounts fails with
// EXDEV even so. Comparing devices alone would choose the home Trash and force a copy, so the item
// has to go to a Trash at the top of its own mount.
TEST(Trash, BindMountOnTheHomeDeviceUsesItsOwnTrashInsteadOfCopying) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root to bind-mount a scratch folder";
  TempDir home, source, view;
  if (::unshare(CLONE_NEWNS) == 0)
    ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
  if (::mount(source.path().c_str(), view.path().c_str(), nullptr, MS_BIND, nullptr) != 0)
    GTEST_SKIP() << "bind mounts are not available here";
  // Written through the mount, so the item's path lies below view even though the data is stored
  // in source.
  writeFile(view / "x.log", "x");
  FreedesktopTrash trash(home / "Trash", ::getuid());
  const TrashResult moved = trash.moveToTrash(view / "x.log", bltest::guardOf(trash));
  // EXPECT rather than ASSERT, so that a failed move still reaches the unmount at the end.
  EXPECT_TRUE(moved.ok()) << moved.message;
  EXPECT_EQ(moved.path, view / (".Trash-" + std::to_string(::getuid()) + "/files/x.log"));
  EXPECT_FALSE(pathExists(home / "Trash/files/x.log"));
  EXPECT_FALSE(pathExists(view / "x.log"));
  ::umount2(view.path().c_str(), MNT_DETACH);
}

TEST(Trash, ReadOnlyFileSystemGivesAClearFailureAndKeepsTheItem) {
  ScratchVolume volume;
  if (!volume.mounted())
    GTEST_SKIP() << "needs root to mount a read-only scratch tmpfs";
  // Has to come before the remount, after which the volume takes no new files.
  writeFile(volume / "data.bin", "d");
  ASSERT_TRUE(volume.makeReadOnly());
  TempDir home;
  const auto trash = std::make_shared<FreedesktopTrash>(home / "Trash", ::getuid());
  OperationJournal journal(home / "journal.json", trash);
  const auto outcome =
      journal.recordTrash(bltest::batchDate(), bltest::looked({{volume / "data.bin", 1}}), {},
                          false, bltest::guardOf(*trash));
  // The only item failed, so there is no batch to undo. The error is the volume's own EROFS, and
  // the item is not copied to the home Trash in its place.
  EXPECT_FALSE(outcome.batch);
  ASSERT_EQ(outcome.failures.size(), 1u);
  EXPECT_EQ(outcome.failures[0].error, EROFS);
  EXPECT_NE(outcome.failures[0].message.find("Read-only file system"), std::string::npos);
  EXPECT_EQ(readFile(volume / "data.bin"), "d");
}

TEST(Trash, OurTrashedItemIsListedAndRestoredByTrashCli) {
  if (!hasTrashCli())
    GTEST_SKIP() << "trash-cli (trash-put, trash-list, trash-restore) is not installed";
  TempDir work;
  // trash-cli looks in the user's data folder, so this test cannot use a Trash below a TempDir as
  // the others do.
  FreedesktopTrash trash(baylark::paths::xdgDataHome() + "/Trash", ::getuid()); // the test home's
  // The space is stored as %20, so finding the plain path in the listing shows that the other
  // program could decode our record.
  const std::string item = work / "report 2026.txt";
  writeFile(item, "r");
  const TrashResult moved = trash.moveToTrash(item, bltest::guardOf(trash));
  ASSERT_TRUE(moved.ok()) << moved.message;

  const ToolRun list = runTool({"/usr/bin/trash-list"});
  EXPECT_NE(list.output.find(item), std::string::npos) << list.output;

  // trash-restore lists what was trashed from the given folder and reads the number of the choice
  // from its input. Only one item came from this new folder, so it is number 0.
  const ToolRun restore = runTool({"/usr/bin/trash-restore", work.path()}, "0\n");
  EXPECT_EQ(restore.status, 0) << restore.output;
  EXPECT_EQ(readFile(item), "r");
  EXPECT_FALSE(pathExists(moved.path));
  EXPECT_FALSE(pathExists(infoPathOf(moved.path)));
}

TEST(Trash, ItemTrashedByTrashPutIsRestoredThroughTheJournal) {
  if (!hasTrashCli())
    GTEST_SKIP() << "trash-cli (trash-put, trash-list, trash-restore) is not installed";
  TempDir work;
  const std::string item = work / "draft.md";
  writeFile(item, "draft");
  const ToolRun put = runTool({"/usr/bin/trash-put", item});
  ASSERT_EQ(put.status, 0) << put.output;
  // Expects the plain name, so no draft.md may be in this Trash beforehand; a second one would get
  // another name.
  const std::string trashed = baylark::paths::xdgDataHome() + "/Trash/files/draft.md";
  ASSERT_TRUE(pathExists(trashed));
  ASSERT_TRUE(pathExists(infoPathOf(trashed)));

  OperationJournal journal(
      work / "journal.json",
      std::make_shared<FreedesktopTrash>(baylark::paths::xdgDataHome() + "/Trash", ::getuid()));
  // Nothing is moved here: the list of items to trash is empty, and the one already in the Trash
  // is passed in the next argument with its original and trashed paths. The journal only records
  // it, so the undo below depends on the record that trash-put wrote.
  const auto recorded = journal.recordTrash(
      bltest::batchDate(), {}, {{item, trashed, 5, std::nullopt}}, false, bltest::removalGuard());
  ASSERT_TRUE(recorded.batch);
  EXPECT_TRUE(journal.undo(recorded.batch->id, bltest::removalGuard()).failures.empty());
  EXPECT_EQ(readFile(item), "draft");
  EXPECT_FALSE(pathExists(infoPathOf(trashed)));
}
