/*
 * Checks how the settings file is read in each state it can be found in, and that writing it or
 * setting it aside acts on nothing but what was read. The tests work on real files in a temporary
 * folder, while StepClock stands in for time so that waits end at once. A row makes a state, reads
 * it, hands that Read to a transaction's act and then looks at the folder. SettingsFile remembers
 * earlier reads: a file that goes after being read is missing for a moment, whereas one that was
 * not seen before is simply not there.
 */
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "SettingsFile.h"
#include "SettingsText.h"
#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"
#include "support/TempDir.h"

using namespace baylark;
using Unusable = SettingsFile::Unusable;

namespace {

// Time as the read sees it: the wall clock well after the fixture's files were written (none
// counts as written a moment ago), and pauses that pass at once, each told to the test.
class StepClock final : public SettingsClock {
public:
  // The start is taken from the real clock because the files' own times come from the kernel.
  StepClock() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // The part below a second is dropped, so the start lies 59 to 60 seconds ahead: at 100.9 s it
    // is 160 s, or 160,000,000,000 ns. The cast keeps the product in 64 bits.
    wall_ = (int64_t(now.tv_sec) + 60) * 1'000'000'000;
  }
  int64_t wallNanoseconds() const override { return wall_; }
  std::chrono::steady_clock::time_point now() const override { return steady_; }
  // Both clocks move together, so a limit measured on either is reached; if they stood still, a
  // read waiting for its limit might not end. The hook runs last, after the count is raised, so
  // what it does to the file is there for the next look.
  void pause(std::chrono::milliseconds duration) override {
    steady_ += duration;
    wall_ += std::chrono::nanoseconds(duration).count();
    ++pauses;
    if (onPause)
      onPause(pauses);
  }
  // Lets time go by between two reads, without counting a pause or calling the hook.
  void pass(std::chrono::milliseconds duration) {
    steady_ += duration;
    wall_ += std::chrono::nanoseconds(duration).count();
  }
  int pauses = 0;
  std::function<void(int pause)> onPause;

private:
  int64_t wall_ = 0;
  std::chrono::steady_clock::time_point steady_{};
};

// Expects the read to carry values, which the rows here rely on even for an unusable file. A
// single path comes back as a list of one, and a missing key as an empty list.
std::vector<std::string> exclusionsOf(const SettingsFile::Read &read) {
  std::vector<std::string> paths;
  for (const QString &path : read.values->value(QStringLiteral("exclusions")).toStringList())
    paths.push_back(path.toStdString());
  return paths;
}

// A missing key gives an empty string, which equals the default of a row that names no appearance.
QString appearanceOf(const SettingsFile::Read &read) {
  return read.values->value(QStringLiteral("appearance")).toString();
}

// The first line with its line break is ten characters long; the row with the unclosed section
// line cuts exactly those off with substr(10).
const std::string good = "[General]\nexclusions=/srv/keep\nappearance=dark\n";

// The settings' place in a fresh folder, read by the test's clock.
struct SettingsPlace {
  // The order of these members matters: the paths are built from dir, and settings takes file and
  // clock, so each must stand before what uses it. The folder goes last, after settings and clock
  // are destroyed.
  bltest::TempDir dir;
  std::string folder = dir / "config/Baylark";
  std::string file = folder + "/Baylark.conf";
  StepClock clock;
  SettingsFile settings{file, clock};
  // The settings folder a link into the user's dotfiles (as GNU Stow folds it), read once, then
  // the link taken away ("stow -D").
  void stowedThenUnstowed() {
    // The text lies in the dotfiles and the parent alone is made, since the link needs the
    // folder's own name free. Unlinking then takes the link and leaves the dotfiles as they are,
    // so a test can link them again.
    bltest::writeFile(dir / "dotfiles/Baylark/Baylark.conf", good);
    bltest::makeDirs(parentFolder(folder));
    std::filesystem::create_symlink(dir / "dotfiles/Baylark", folder);
    ASSERT_TRUE(settings.read().whole());
    ASSERT_EQ(::unlink(folder.c_str()), 0);
  }
};

} // namespace

// One read of whatever stands at the settings' name, a row per state it can find there: what it
// says of the file, what it could read of it and whether every exclusion is known.
TEST(SettingsFileTest, EachStateAtTheNameReadsAsItIs) {
  // Holds another program's open descriptor for as long as the row lasts, -1 for none, and closes
  // it even when an expectation failed.
  struct Fixture : SettingsPlace {
    int writer = -1;
    ~Fixture() {
      if (writer >= 0)
        ::close(writer);
    }
  };
  struct Case {
    // In the rows below, complete is true exactly where unusable is empty: a file that cannot be
    // used may still give some exclusions, but they must not pass for all of them.
    const char *name;
    std::function<void(Fixture &)> make; // what stands at the name (and what was read before)
    std::optional<Unusable> unusable;    // none: read whole, or nothing there
    std::vector<std::string> exclusions;
    bool complete;
    QString appearance = {};
    std::function<void(Fixture &, const SettingsFile::Read &)> check = {};
  };
  // Grows the file until it is just over the limit. The settings stay at the front, within what is
  // read, and the padding is comments, so size is the one thing wrong with it.
  std::string big = good;
  while (big.size() <= SettingsFile::readLimit)
    big += "; a comment to pad the file out, long enough to need no other\n";
  const std::vector<Case> cases = {
      {"whole",
       [&](Fixture &f) { bltest::writeFile(f.file, good); },
       std::nullopt,
       {"/srv/keep"},
       true,
       "dark",
       [](Fixture &f, const SettingsFile::Read &read) {
         EXPECT_TRUE(read.whole());
         EXPECT_EQ(read.writePath, f.file);
         EXPECT_EQ(read.stamp, fileStampAt(f.file));
         EXPECT_EQ(*read.text, good);
       }},
      {"nothing there",
       [](Fixture &) {},
       std::nullopt,
       {},
       true,
       {},
       [](Fixture &f, const SettingsFile::Read &read) {
         // Usable but not whole is how an absent file reads. The write path is still given, so
         // that a first write can make the file.
         EXPECT_FALSE(read.whole());
         EXPECT_EQ(read.writePath, f.file);
       }},
      {"too big: every key read of it, the exclusions first",
       [&](Fixture &f) { bltest::writeFile(f.file, big); },
       Unusable::tooBig,
       {"/srv/keep"},
       false,
       "dark"},
      {"lines that are not settings",
       [](Fixture &f) {
         // The last line has no equals sign, which spoils the file as settings, yet the keys
         // before it are still reported.
         bltest::writeFile(f.file, "[General]\nexclusions=/srv/keep\nappearance=dark\nnot a "
                                   "setting\n");
       },
       Unusable::notSettings,
       {"/srv/keep"},
       false,
       "dark"},
      {"keys after an unclosed section line",
       [](Fixture &f) { bltest::writeFile(f.file, "[General\n" + good.substr(10)); },
       Unusable::notSettings,
       {"/srv/keep"},
       false,
       "dark"},
      {"a value over two lines in quotes",
       [](Fixture &f) {
         // The line break stands inside the quotes and so belongs to the second path; the file is
         // still whole.
         bltest::writeFile(f.file, "[General]\nexclusions=/srv/keep, \"/srv/two\nlines\"\n"
                                   "appearance=dark\n");
       },
       std::nullopt,
       {"/srv/keep", "/srv/two\nlines"},
       true,
       "dark"},
      {"a value over two lines joined by a backslash",
       [](Fixture &f) {
         // Here the break is dropped: the backslash joins the lines and the second path is plain
         // "/srv/other".
         bltest::writeFile(f.file, "[General]\nexclusions=/srv/keep, \\\n/srv/other\n"
                                   "appearance=dark\n");
       },
       std::nullopt,
       {"/srv/keep", "/srv/other"},
       true,
       "dark"},
      {"a quote left open that would take the next key into its value",
       [](Fixture &f) {
         // The open quote runs to the end of the file, so the exclusions line becomes part of the
         // appearance value. No exclusion is found, and complete has to be false or /srv/keep
         // would pass for a folder that is not excluded.
         bltest::writeFile(f.file, "[General]\nappearance=\"dark\nexclusions=/srv/keep\n");
       },
       Unusable::notSettings,
       {},
       false,
       "dark\nexclusions=/srv/keep\n"},
      {"being written: another program truncated it and holds it open",
       [](Fixture &f) {
         bltest::makeDirs(f.folder);
         f.writer = ::open(f.file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
         ASSERT_GE(f.writer, 0);
         // Cut in the middle of a path: "/srv/ke" is read as it stands, a path the user did not
         // mean, which is why the read must not count as complete.
         const std::string half = "[General]\nexclusions=/srv/ke";
         ASSERT_EQ(::write(f.writer, half.data(), half.size()), ssize_t(half.size()));
       },
       Unusable::beingWritten,
       {"/srv/ke"},
       false,
       {},
       [](Fixture &f, const SettingsFile::Read &) {
         // Dividing the two durations gives a plain number, the pauses that fit into the limit.
         EXPECT_GE(f.clock.pauses, int(SettingsFile::settleLimit / SettingsFile::settlePause))
             << "read again for as long as it kept changing";
       }},
      {"missing for a moment: renamed away, and a new file in its place after three looks",
       [](Fixture &f) {
         bltest::writeFile(f.file, good);
         // This earlier read is what makes the later absence a gap; without it the row would be
         // the same as "nothing there".
         ASSERT_TRUE(f.settings.read().whole());
         ASSERT_EQ(::rename(f.file.c_str(), (f.file + "~").c_str()), 0);
         // The file comes back during the read under test, which must then take the new text
         // rather than report the gap.
         f.clock.onPause = [&f](int pause) {
           if (pause == 3)
             bltest::writeFile(f.file, "[General]\nexclusions=/srv/keep, /srv/new\n");
         };
       },
       std::nullopt,
       {"/srv/keep", "/srv/new"},
       true},
      // Read as nothing, and nothing is written there, nor is any exclusion known, until it
      // comes back, or stays gone.
      {"missing for a moment: removed, not back for as long as a read looks",
       [](Fixture &f) {
         bltest::writeFile(f.file, good);
         ASSERT_TRUE(f.settings.read().whole());
         ASSERT_EQ(::unlink(f.file.c_str()), 0);
       },
       Unusable::missing,
       {},
       false,
       {},
       [](Fixture &f, const SettingsFile::Read &read) {
         EXPECT_TRUE(read.writePath.empty()) << "nothing is made where it is away";
         // Two halves of the limit: after the first the file is still awaited, and after both it
         // counts as gone, with a write path again so that a new file may be made.
         f.clock.pass(SettingsFile::missingLimit / 2);
         EXPECT_EQ(f.settings.read().unusable, Unusable::missing) << "still a moment";
         f.clock.pass(SettingsFile::missingLimit / 2);
         const SettingsFile::Read later = f.settings.read();
         EXPECT_TRUE(later.usable() && !later.whole()) << "gone for good only after a while";
         EXPECT_TRUE(later.values->isEmpty());
         EXPECT_EQ(later.writePath, f.file);
       }},
      {"missing for a moment: the settings folder, a link, removed",
       [](Fixture &f) { f.stowedThenUnstowed(); },
       Unusable::missing,
       {},
       false,
       {},
       [](Fixture &f, const SettingsFile::Read &read) {
         EXPECT_TRUE(read.writePath.empty());
         // The same SettingsFile must recover as soon as the link is back, without waiting for the
         // limit.
         std::filesystem::create_symlink(f.dir / "dotfiles/Baylark", f.folder); // "stow" again
         const SettingsFile::Read back = f.settings.read();
         EXPECT_TRUE(back.whole());
         EXPECT_EQ(exclusionsOf(back), std::vector<std::string>{"/srv/keep"});
         // A link of the folder is left in the path, unlike a link of the file itself, for which
         // the write path is the file it leads to.
         EXPECT_EQ(back.writePath, f.file) << "through the folder's link";
       }},
      {"a dangling link of the folder",
       [](Fixture &f) {
         bltest::makeDirs(parentFolder(f.folder));
         std::filesystem::create_symlink(f.dir / "unmounted/Baylark", f.folder);
       },
       Unusable::danglingLink,
       {},
       false,
       {},
       [](Fixture &f, const SettingsFile::Read &read) {
         // The link reported is the one that leads nowhere, here the folder and in the next row
         // the file, not the missing target.
         EXPECT_EQ(read.link, f.folder);
         EXPECT_TRUE(read.writePath.empty()) << "nothing is made through it";
       }},
      {"a dangling link of the file",
       [](Fixture &f) {
         bltest::makeDirs(f.folder);
         std::filesystem::create_symlink(f.dir / "unmounted/Baylark.conf", f.file);
       },
       Unusable::danglingLink,
       {},
       false,
       {},
       [](Fixture &f, const SettingsFile::Read &read) {
         EXPECT_EQ(read.link, f.file);
         EXPECT_TRUE(read.writePath.empty());
       }},
      {"a link of ours to the user's own file",
       [](Fixture &f) {
         bltest::writeFile(f.dir / "dotfiles/Baylark.conf", good);
         bltest::makeDirs(f.folder);
         std::filesystem::create_symlink(f.dir / "dotfiles/Baylark.conf", f.file);
       },
       std::nullopt,
       {"/srv/keep"},
       true,
       "dark",
       [](Fixture &f, const SettingsFile::Read &read) {
         // Replacing the name itself would put a plain file where the user's link was and leave
         // their own file with the old text.
         EXPECT_EQ(read.writePath, f.dir / "dotfiles/Baylark.conf") << "written where it leads";
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    // An ASSERT that fails inside make leaves that function alone; the read below still runs, so
    // look at the first failure of a row.
    c.make(f);
    const SettingsFile::Read read = f.settings.read();
    EXPECT_EQ(read.unusable, c.unusable);
    EXPECT_EQ(exclusionsOf(read), c.exclusions);
    EXPECT_EQ(read.complete, c.complete);
    EXPECT_EQ(appearanceOf(read), c.appearance);
    if (c.unusable) {
      EXPECT_TRUE(read.writePath.empty()) << "nothing is written where it cannot be used";
    }
    if (c.check)
      c.check(f, read);
  }
}

// A write goes only in the place of what its read found: never over a file changed or put
// there since (an editor that saves by a rename and a new file), where the next read finds it.
TEST(SettingsFileTest, AWriteNeverReplacesAFileThatCameAfterItsRead) {
  struct Case {
    const char *name;
    std::string before; // empty: nothing stands there at the read
    // Runs between the read and the write. Each row leaves /srv/edited in the file, which the
    // shared checks below count on.
    std::function<void(const std::string &file)> meanwhile;
  };
  const std::vector<Case> cases = {
      {"a file saved by a rename over the one read", good,
       [](const std::string &file) {
         bltest::writeFile(file + ".new", "[General]\nexclusions=/srv/edited\n");
         ASSERT_EQ(::rename((file + ".new").c_str(), file.c_str()), 0);
       }},
      {"the file read written in place", good,
       [](const std::string &file) {
         bltest::writeFile(file, "[General]\nexclusions=/srv/edited\n");
       }},
      {"a file where none stood at the read", "",
       [](const std::string &file) {
         bltest::writeFile(file, "[General]\nexclusions=/srv/edited\n");
       }},
      {"the file read rewritten in place, its old size and time put back",
       "[General]\nexclusions=/srv/before\n",
       [](const std::string &file) {
         struct stat before {};
         ASSERT_EQ(::stat(file.c_str(), &before), 0);
         bltest::writeFile(file, "[General]\nexclusions=/srv/edited\n");
         // Access time first, then modification time, the order utimensat takes them in.
         const struct timespec times[2] = {before.st_atim, before.st_mtim};
         // Until the kernel's coarse clock moved on: only the status change time differs.
         struct stat after {};
         // Setting the times back itself updates the status change time, which a program cannot
         // choose. Within one tick of the kernel's clock it could still equal the old one, so this
         // repeats until it differs; otherwise there would be nothing to tell the files apart by.
         do {
           ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
           ASSERT_EQ(::stat(file.c_str(), &after), 0);
         } while (after.st_ctim.tv_sec == before.st_ctim.tv_sec &&
                  after.st_ctim.tv_nsec == before.st_ctim.tv_nsec);
         ASSERT_EQ(after.st_size, before.st_size);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    bltest::TempDir dir;
    const std::string file = dir / "Baylark/Baylark.conf";
    // With no text the Baylark folder is not made either, so the read finds nothing at all.
    if (!c.before.empty())
      bltest::writeFile(file, c.before);
    StepClock clock;
    SettingsFile settings(file, clock);
    // A wait of zero: a lock held elsewhere would fail at once instead of holding up the test.
    SettingsFile::Transaction transaction(settings, std::chrono::milliseconds(0));
    const SettingsFile::Read read = transaction.read();
    ASSERT_TRUE(read.usable());
    c.meanwhile(file);
    // The write is given the Read from before the change, which no longer matches what stands at
    // the name, and so must be refused.
    EXPECT_EQ(transaction.write(read, "[General]\nexclusions=/srv/ours\n"), ESTALE);
    EXPECT_EQ(bltest::readFile(file), "[General]\nexclusions=/srv/edited\n") << "left as it is";
    clock.pass(std::chrono::seconds(1));
    // A refused write does not end the transaction. The way on is a new read and a write based on
    // it, which keeps the other program's exclusion and adds ours.
    const SettingsFile::Read again = transaction.read();
    EXPECT_EQ(exclusionsOf(again), std::vector<std::string>{"/srv/edited"});
    EXPECT_EQ(transaction.write(again, "[General]\nexclusions=/srv/edited, /srv/ours\n"), 0);
    EXPECT_EQ(exclusionsOf(settings.read()),
              (std::vector<std::string>{"/srv/edited", "/srv/ours"}));
    // The lock file stays beside the settings after a write and is left out; a temporary file from
    // the refused or the finished write would show here.
    std::vector<std::string> left;
    for (const std::string &name :
         listFolder(parentFolder(file)).value_or(std::vector<std::string>{}))
      if (name != "Baylark.conf.flock")
        left.push_back(name);
    EXPECT_EQ(left, std::vector<std::string>{"Baylark.conf"}) << "no temporary file left";
  }
}

namespace {

const std::string freshText = "[General]\nexclusions=/srv/fresh\n";

// The names in a folder, in order; none when it does not stand.
std::vector<std::string> namesIn(const std::string &folder) {
  std::vector<std::string> names = listFolder(folder).value_or(std::vector<std::string>{});
  std::sort(names.begin(), names.end());
  return names;
}

// lstat looks at the name itself, so a link that leads nowhere still counts, while a missing name
// gives false.
bool isLink(const std::string &path) {
  struct stat facts {};
  return ::lstat(path.c_str(), &facts) == 0 && S_ISLNK(facts.st_mode);
}

} // namespace

// Every act at the settings' name on a fixture folder, through a transaction and nothing else:
// the sweep of what a killed write left, the write in place and the set-aside with its put-back,
// each only where what the read found allows it; nothing made where the file is away for a
// moment, not even the settings folder or the lock beside the file.
TEST(SettingsFileTest, EveryActAtTheNameGoesThroughATransaction) {
  struct Fixture : SettingsPlace {
    // Stays empty when nothing was set aside, which some rows check for.
    std::string kept;                           // the name a set-aside gave
    // Kept in the fixture so that it is still held when the transaction is made and the act runs.
    std::unique_ptr<StoredStateLock> otherLock; // another writer's
    // What stood there, read once, then renamed away (an editor's or a sync tool's gap).
    void readThenMoveAway(const std::string &away) {
      ASSERT_TRUE(settings.read().whole());
      ASSERT_EQ(::rename(file.c_str(), away.c_str()), 0);
    }
  };
  using Transaction = SettingsFile::Transaction;
  using Act = std::function<int(Fixture &, Transaction &, const SettingsFile::Read &)>;
  const Act write = [](Fixture &, Transaction &transaction, const SettingsFile::Read &read) {
    return transaction.write(read, freshText);
  };
  const Act setAside = [](Fixture &f, Transaction &transaction, const SettingsFile::Read &read) {
    return transaction.setAside(read, freshText, &f.kept);
  };
  const std::string damaged = "[General]\nexclusions=/srv/keep\nnot a setting\n";
  struct Case {
    const char *name;
    std::function<void(Fixture &)> make; // what stands at the name
    Act act;
    // What the act returns. EWOULDBLOCK is also expected from the transaction itself, since the
    // lock is refused before any act.
    int error;
    std::function<void(Fixture &)> check;
  };
  const std::vector<Case> cases = {
      {"a write over the file read", [](Fixture &f) { bltest::writeFile(f.file, good); }, write, 0,
       [](Fixture &f) {
         EXPECT_EQ(bltest::readFile(f.file), freshText);
         EXPECT_EQ(exclusionsOf(f.settings.read()), std::vector<std::string>{"/srv/fresh"});
         EXPECT_EQ(namesIn(f.folder),
                   (std::vector<std::string>{"Baylark.conf", "Baylark.conf.flock"}));
       }},
      {"a write where nothing ever stood: the folder made then, with the lock beside the file",
       [](Fixture &) {}, write, 0,
       [](Fixture &f) {
         EXPECT_EQ(bltest::readFile(f.file), freshText);
         EXPECT_EQ(namesIn(f.folder),
                   (std::vector<std::string>{"Baylark.conf", "Baylark.conf.flock"}));
       }},
      {"a write while the file is away for a moment: nothing made at its name",
       [](Fixture &f) {
         bltest::writeFile(f.file, good);
         f.readThenMoveAway(f.dir / "moved.conf");
       },
       write, EBUSY,
       [](Fixture &f) {
         // Renamed out of the settings folder, the file must be neither replaced by a fresh one
         // nor changed where it went.
         EXPECT_FALSE(pathExists(f.file));
         EXPECT_EQ(bltest::readFile(f.dir / "moved.conf"), good);
       }},
      {"a write while the settings folder, a link, is away: no folder made",
       [](Fixture &f) { f.stowedThenUnstowed(); }, write, EBUSY,
       [](Fixture &f) {
         // Looks with lstat, so that even a link put at the folder's name would be noticed. The
         // listing below also shows that no lock file was made in the dotfiles.
         struct stat facts {};
         EXPECT_NE(::lstat(f.folder.c_str(), &facts), 0) << "no settings folder made";
         EXPECT_EQ(namesIn(f.dir / "dotfiles/Baylark"), std::vector<std::string>{"Baylark.conf"});
       }},
      {"what a killed write left, swept; a folder of that name left alone",
       [](Fixture &f) {
         // The act of this row does nothing, so the sweep has to come from making the transaction
         // or from its read. The half-written file goes and the whole settings file stays.
         bltest::writeFile(f.file, good);
         bltest::writeFile(f.file + ".tmp-AbC123", "[General]\nexclusions=/srv/ha");
         bltest::makeDirs(f.file + ".tmp-folder");
       },
       [](Fixture &, Transaction &, const SettingsFile::Read &) { return 0; }, 0,
       [](Fixture &f) {
         EXPECT_EQ(namesIn(f.folder),
                   (std::vector<std::string>{"Baylark.conf", "Baylark.conf.flock",
                                             "Baylark.conf.tmp-folder"}));
       }},
      {"a lock another writer keeps: nothing done",
       [](Fixture &f) {
         bltest::writeFile(f.file, good);
         // The same lock file that the transaction asks for.
         f.otherLock = std::make_unique<StoredStateLock>(f.file + ".flock", false);
         ASSERT_EQ(f.otherLock->error(), 0);
       },
       write, EWOULDBLOCK, [](Fixture &f) { EXPECT_EQ(bltest::readFile(f.file), good); }},
      {"set aside: a file with lines that are not settings",
       [&](Fixture &f) { bltest::writeFile(f.file, damaged); }, setAside, 0,
       [&](Fixture &f) {
         // Compares the beginning of the name and leaves the rest open; the kept file is then read
         // by the name the call gave back.
         EXPECT_EQ(f.kept.rfind(f.file + ".unreadable-", 0), 0u) << f.kept;
         EXPECT_EQ(bltest::readFile(f.kept), damaged) << "kept whole";
         EXPECT_EQ(bltest::readFile(f.file), freshText);
         EXPECT_TRUE(f.settings.read().whole());
       }},
      {"set aside: a folder", [](Fixture &f) { bltest::makeDirs(f.file + "/inside"); }, setAside, 0,
       [](Fixture &f) {
         // The inner folder proves that the whole tree moved with the rename.
         EXPECT_TRUE(pathExists(f.kept + "/inside")) << "kept whole, renamed";
         EXPECT_EQ(bltest::readFile(f.file), freshText);
       }},
      {"set aside: a link to another file, kept as a link",
       [](Fixture &f) {
         bltest::writeFile(f.dir / "other.conf", good);
         bltest::makeDirs(f.folder);
         std::filesystem::create_symlink(f.dir / "other.conf", f.file);
       },
       setAside, 0,
       [](Fixture &f) {
         // The link itself is moved aside and the fresh text goes into a plain file at the old
         // name. Writing through the link would have overwritten other.conf.
         EXPECT_TRUE(isLink(f.kept));
         EXPECT_EQ(bltest::readFile(f.dir / "other.conf"), good) << "what it points to, unchanged";
         EXPECT_FALSE(isLink(f.file));
         EXPECT_EQ(bltest::readFile(f.file), freshText);
       }},
      {"set aside: a file that reads whole, left as it is",
       [](Fixture &f) { bltest::writeFile(f.file, good); }, setAside, 0,
       [](Fixture &f) {
         // The result 0 does not mean that something was set aside: for a whole file nothing is
         // done, and the empty kept name tells the two apart.
         EXPECT_TRUE(f.kept.empty());
         EXPECT_EQ(bltest::readFile(f.file), good);
       }},
      {"set aside: a file away for a moment, waited for",
       [](Fixture &f) {
         bltest::writeFile(f.file, good);
         f.readThenMoveAway(f.dir / "moved.conf");
       },
       setAside, EBUSY, [](Fixture &f) { EXPECT_FALSE(pathExists(f.file)); }},
      {"set aside: nothing behind a link that leads nowhere",
       [](Fixture &f) {
         bltest::makeDirs(parentFolder(f.folder));
         std::filesystem::create_symlink(f.dir / "unmounted/Baylark", f.folder);
       },
       setAside, ENOENT,
       [](Fixture &f) {
         // The error comes with the user's link still in place, so the settings work again once
         // its target is back.
         EXPECT_TRUE(isLink(f.folder));
         EXPECT_FALSE(pathExists(f.dir / "unmounted")) << "nothing made through it";
       }},
      {"set aside, and the user's own save at the name meanwhile: the save stays",
       [&](Fixture &f) { bltest::writeFile(f.file, damaged); },
       [](Fixture &f, Transaction &transaction, const SettingsFile::Read &read) {
         // The hook steps in at "keptAside" and lets other steps pass. The user's save then
         // arrives by a rename, as from an editor, and must win over the fresh text: the call
         // returns ESTALE, gives no kept name and leaves no file of that kind in the folder.
         return transaction.setAside(read, freshText, &f.kept, [&f](std::string_view step) {
           if (step != "keptAside")
             return;
           bltest::writeFile(f.file + ".saved", good);
           ASSERT_EQ(::rename((f.file + ".saved").c_str(), f.file.c_str()), 0);
         });
       },
       ESTALE,
       [](Fixture &f) {
         EXPECT_TRUE(f.kept.empty());
         EXPECT_EQ(bltest::readFile(f.file), good);
         EXPECT_EQ(namesIn(f.folder),
                   (std::vector<std::string>{"Baylark.conf", "Baylark.conf.flock"}));
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    c.make(f);
    // Made after the state is set up, so that its lock and its sweep meet that state, and declared
    // after the fixture, so that it ends before the folder is removed.
    Transaction transaction(f.settings, std::chrono::milliseconds(0));
    EXPECT_EQ(transaction.error(), c.error == EWOULDBLOCK ? EWOULDBLOCK : 0);
    const SettingsFile::Read read = transaction.read();
    // Called even when the lock was refused: the act must then return that error and leave the
    // file alone.
    EXPECT_EQ(c.act(f, transaction, read), c.error);
    // The transaction is still open here, so a check that reads the settings again does so beside
    // its lock.
    c.check(f);
  }
}
