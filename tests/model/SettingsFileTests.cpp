#include <QStringList>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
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
using State = SettingsFile::State;

namespace {

// Time as the read sees it: the wall clock well after the fixture's files were written (none
// counts as written a moment ago), and pauses that pass at once, each told to the test.
class StepClock final : public SettingsClock {
public:
  StepClock() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    wall_ = (int64_t(now.tv_sec) + 60) * 1'000'000'000;
  }
  int64_t wallNanoseconds() const override { return wall_; }
  std::chrono::steady_clock::time_point now() const override { return steady_; }
  void pause(std::chrono::milliseconds duration) override {
    steady_ += duration;
    wall_ += std::chrono::nanoseconds(duration).count();
    ++pauses;
    if (onPause)
      onPause(pauses);
  }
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

std::vector<std::string> exclusionsOf(const SettingsFile::Read &read) {
  std::vector<std::string> paths;
  for (const QString &path : read.values->value(QStringLiteral("exclusions")).toStringList())
    paths.push_back(path.toStdString());
  return paths;
}

QString appearanceOf(const SettingsFile::Read &read) {
  return read.values->value(QStringLiteral("appearance")).toString();
}

const std::string good = "[General]\nexclusions=/srv/keep\nappearance=dark\n";

} // namespace

// One read of whatever stands at the settings' name, a row per state it can find there: what it
// says of the file, what it could read of it and whether every exclusion is known.
TEST(SettingsFileTest, EachStateAtTheNameReadsAsItIs) {
  struct Fixture {
    bltest::TempDir dir;
    std::string folder = dir / "config/Baylark";
    std::string file = folder + "/Baylark.conf";
    StepClock clock;
    SettingsFile settings{file, clock};
    int writer = -1;
    ~Fixture() {
      if (writer >= 0)
        ::close(writer);
    }
  };
  struct Case {
    const char *name;
    std::function<void(Fixture &)> make; // what stands at the name (and what was read before)
    State state;
    std::vector<std::string> exclusions;
    bool complete;
    QString appearance = {};
    std::function<void(Fixture &, const SettingsFile::Read &)> check = {};
  };
  std::string big = good;
  while (big.size() <= SettingsFile::readLimit)
    big += "; a comment to pad the file out, long enough to need no other\n";
  const std::vector<Case> cases = {
      {"whole",
       [&](Fixture &f) { bltest::writeFile(f.file, good); },
       State::whole,
       {"/srv/keep"},
       true,
       "dark",
       [](Fixture &f, const SettingsFile::Read &read) {
         EXPECT_EQ(read.writePath, f.file);
         EXPECT_EQ(read.stamp, fileStampAt(f.file));
         EXPECT_EQ(*read.text, good);
       }},
      {"nothing there",
       [](Fixture &) {},
       State::absent,
       {},
       true,
       {},
       [](Fixture &f, const SettingsFile::Read &read) { EXPECT_EQ(read.writePath, f.file); }},
      {"too big: every key read of it, the exclusions first",
       [&](Fixture &f) { bltest::writeFile(f.file, big); },
       State::tooBig,
       {"/srv/keep"},
       false,
       "dark"},
      {"lines that are not settings",
       [](Fixture &f) {
         bltest::writeFile(f.file, "[General]\nexclusions=/srv/keep\nappearance=dark\nnot a "
                                   "setting\n");
       },
       State::notSettings,
       {"/srv/keep"},
       false,
       "dark"},
      {"keys after an unclosed section line",
       [](Fixture &f) { bltest::writeFile(f.file, "[General\n" + good.substr(10)); },
       State::notSettings,
       {"/srv/keep"},
       false,
       "dark"},
      {"a value over two lines in quotes",
       [](Fixture &f) {
         bltest::writeFile(f.file, "[General]\nexclusions=/srv/keep, \"/srv/two\nlines\"\n"
                                   "appearance=dark\n");
       },
       State::whole,
       {"/srv/keep", "/srv/two\nlines"},
       true,
       "dark"},
      {"a value over two lines joined by a backslash",
       [](Fixture &f) {
         bltest::writeFile(f.file, "[General]\nexclusions=/srv/keep, \\\n/srv/other\n"
                                   "appearance=dark\n");
       },
       State::whole,
       {"/srv/keep", "/srv/other"},
       true,
       "dark"},
      {"a quote left open that would take the next key into its value",
       [](Fixture &f) {
         bltest::writeFile(f.file, "[General]\nappearance=\"dark\nexclusions=/srv/keep\n");
       },
       State::notSettings,
       {},
       false,
       "dark\nexclusions=/srv/keep\n"},
      {"being written: another program truncated it and holds it open",
       [](Fixture &f) {
         bltest::makeDirs(f.folder);
         f.writer = ::open(f.file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
         ASSERT_GE(f.writer, 0);
         const std::string half = "[General]\nexclusions=/srv/ke";
         ASSERT_EQ(::write(f.writer, half.data(), half.size()), ssize_t(half.size()));
       },
       State::beingWritten,
       {"/srv/ke"},
       false,
       {},
       [](Fixture &f, const SettingsFile::Read &) {
         EXPECT_GE(f.clock.pauses, int(SettingsFile::settleLimit / SettingsFile::settlePause))
             << "read again for as long as it kept changing";
       }},
      {"missing for a moment: renamed away, and a new file in its place after three looks",
       [](Fixture &f) {
         bltest::writeFile(f.file, good);
         ASSERT_EQ(f.settings.read().state, State::whole);
         ASSERT_EQ(::rename(f.file.c_str(), (f.file + "~").c_str()), 0);
         f.clock.onPause = [&f](int pause) {
           if (pause == 3)
             bltest::writeFile(f.file, "[General]\nexclusions=/srv/keep, /srv/new\n");
         };
       },
       State::whole,
       {"/srv/keep", "/srv/new"},
       true},
      // Read as a file deleted (a write makes it, where nothing stands), but no exclusion is
      // known until it comes back, or stays gone.
      {"missing for a moment: removed, not back for as long as a read looks",
       [](Fixture &f) {
         bltest::writeFile(f.file, good);
         ASSERT_EQ(f.settings.read().state, State::whole);
         ASSERT_EQ(::unlink(f.file.c_str()), 0);
       },
       State::missingForAMoment,
       {},
       false,
       {},
       [](Fixture &f, const SettingsFile::Read &read) {
         EXPECT_EQ(read.writePath, f.file);
         EXPECT_FALSE(read.stamp) << "written only where nothing stands";
         f.clock.pass(SettingsFile::missingLimit);
         const SettingsFile::Read later = f.settings.read();
         EXPECT_EQ(later.state, State::absent) << "gone for good only after a while";
         EXPECT_TRUE(later.values->isEmpty());
         EXPECT_EQ(later.writePath, f.file);
       }},
      {"a dangling link of the folder",
       [](Fixture &f) {
         bltest::makeDirs(parentFolder(f.folder));
         std::filesystem::create_symlink(f.dir / "unmounted/Baylark", f.folder);
       },
       State::outOfReach,
       {},
       false,
       {},
       [](Fixture &f, const SettingsFile::Read &read) {
         EXPECT_EQ(read.link, f.folder);
         EXPECT_TRUE(read.writePath.empty()) << "nothing is made through it";
       }},
      {"a dangling link of the file",
       [](Fixture &f) {
         bltest::makeDirs(f.folder);
         std::filesystem::create_symlink(f.dir / "unmounted/Baylark.conf", f.file);
       },
       State::outOfReach,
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
       State::whole,
       {"/srv/keep"},
       true,
       "dark",
       [](Fixture &f, const SettingsFile::Read &read) {
         EXPECT_EQ(read.writePath, f.dir / "dotfiles/Baylark.conf") << "written where it leads";
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    c.make(f);
    const SettingsFile::Read read = f.settings.read();
    EXPECT_EQ(read.state, c.state);
    EXPECT_EQ(exclusionsOf(read), c.exclusions);
    EXPECT_EQ(read.complete, c.complete);
    EXPECT_EQ(appearanceOf(read), c.appearance);
    EXPECT_EQ(read.usable(), c.state == State::whole || c.state == State::absent ||
                                 c.state == State::missingForAMoment);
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
         const struct timespec times[2] = {before.st_atim, before.st_mtim};
         // Until the kernel's coarse clock moved on: only the status change time differs.
         struct stat after {};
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
    if (!c.before.empty())
      bltest::writeFile(file, c.before);
    StepClock clock;
    SettingsFile settings(file, clock);
    const SettingsFile::Read read = settings.read();
    ASSERT_TRUE(read.usable());
    c.meanwhile(file);
    EXPECT_EQ(settings.write(read, "[General]\nexclusions=/srv/ours\n"), ESTALE);
    EXPECT_EQ(bltest::readFile(file), "[General]\nexclusions=/srv/edited\n") << "left as it is";
    clock.pass(std::chrono::seconds(1));
    const SettingsFile::Read again = settings.read();
    EXPECT_EQ(exclusionsOf(again), std::vector<std::string>{"/srv/edited"});
    EXPECT_EQ(settings.write(again, "[General]\nexclusions=/srv/edited, /srv/ours\n"), 0);
    EXPECT_EQ(exclusionsOf(settings.read()),
              (std::vector<std::string>{"/srv/edited", "/srv/ours"}));
    std::vector<std::string> left;
    for (const std::string &name :
         listFolder(parentFolder(file)).value_or(std::vector<std::string>{}))
      left.push_back(name);
    EXPECT_EQ(left, std::vector<std::string>{"Baylark.conf"}) << "no temporary file left";
  }
}
