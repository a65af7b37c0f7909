#include "SwapRecipe.h"

#include "HeldActs.h"
#include "SwapSettle.h"
#include "core/swap/SwapFixture.h"
#include "support/FakeHome.h"
#include "support/TempDir.h"

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace recipe = baylark::swapRecipe;
namespace ledger = baylark::swapLedger;
using bltest::digestOf;
using bltest::namesIn;
using bltest::recordFiles;
using Stopped = baylark::Expected<baylark::Done, std::string>;

recipe::FileLook lookAt(const std::string &path) {
  const auto look = recipe::Acts::held().look(AT_FDCWD, path);
  EXPECT_TRUE(look) << path;
  return look.value_or(recipe::FileLook{});
}

// A recipe over a file "mine" whose copy "copy" is written and exchanged with it; `stopAt` names
// the step that stops instead, and `names` gives the temporary names.
recipe::Steps<int, std::string>
copySteps(recipe::Step<std::string> recipe::Steps<int, std::string>::*stopAt,
          std::function<std::string()> names) {
  recipe::Steps<int, std::string> steps;
  steps.stop = [](const recipe::Fault &fault) {
    return "fault " + std::to_string(static_cast<int>(fault.kind)) + " " +
           std::to_string(fault.error) + (fault.message.empty() ? "" : " " + fault.message);
  };
  steps.names = std::move(names);
  steps.fill = [](recipe::Swap &swap) -> Stopped {
    EXPECT_EQ(::write(swap.temporary.fd(), "copy", 4), 4);
    return baylark::Done{};
  };
  steps.exchange = [](recipe::Swap &swap) -> Stopped {
    const auto exchanged =
        baylark::held::exchange(swap.folderFd(), swap.temporary.name(), swap.name);
    return exchanged ? Stopped(baylark::Done{}) : Stopped(exchanged.error().reason());
  };
  steps.afterExchange = [](recipe::Exchanged) -> baylark::Expected<int, std::string> { return 1; };
  if (stopAt)
    steps.*stopAt = [](recipe::Swap &) -> Stopped { return std::string("stopped"); };
  return steps;
}

TEST(SwapRecipe, AStepThatStopsLeavesTheFileAsItWasWithNoTemporaryFileNorRecord) {
  using Steps = recipe::Steps<int, std::string>;
  const std::pair<const char *, recipe::Step<std::string> Steps::*> rows[] = {
      {"fill", &Steps::fill},       {"verify", &Steps::verify},     {"metadata", &Steps::metadata},
      {"recheck", &Steps::recheck}, {"exchange", &Steps::exchange},
  };
  for (const auto &[name, stopAt] : rows) {
    SCOPED_TRACE(name);
    bltest::TempDir dir;
    const std::string path = dir / "file";
    bltest::writeFile(path, "mine");
    const auto swapped =
        recipe::run(recipe::Target{path, dir.path(), std::nullopt, lookAt(path), digestOf("mine")},
                    copySteps(stopAt, [&] { return dir / ledger::newCompressionName("file"); }));
    ASSERT_FALSE(swapped);
    EXPECT_EQ(swapped.error(), "stopped");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"file"});
    EXPECT_EQ(bltest::readFile(path), "mine");
    EXPECT_TRUE(recordFiles().empty());
  }
}

TEST(SwapRecipe, TheExchangedOriginalIsKeptAtTheTemporaryNameWithItsRecord) {
  bltest::TempDir dir;
  const std::string path = dir / "file";
  bltest::writeFile(path, "mine");
  std::string temporary;
  const auto swapped = recipe::run(
      recipe::Target{path, dir.path(), std::nullopt, lookAt(path), digestOf("mine")},
      copySteps(nullptr, [&] { return temporary = dir / ledger::newCompressionName("file"); }));
  ASSERT_TRUE(swapped);
  EXPECT_EQ(*swapped, 1);
  EXPECT_EQ(bltest::readFile(path), "copy");
  // The step after the exchange decides on it: until then it stands, and its record names it.
  EXPECT_EQ(bltest::readFile(temporary), "mine");
  EXPECT_EQ(recordFiles().size(), 1u);
}

TEST(SwapRecipe, ItStopsBeforeMakingAnythingForAChangedFileOrANameOutsideItsFolder) {
  bltest::TempDir dir, elsewhere;
  const std::string path = dir / "file";
  bltest::writeFile(path, "mine");
  const recipe::Target target{path, dir.path(), std::nullopt, lookAt(path), digestOf("mine")};
  // Another name in another folder is refused before the swap is recorded.
  auto swapped = recipe::run(
      target, copySteps(nullptr, [&] { return elsewhere / ledger::newCompressionName("file"); }));
  ASSERT_FALSE(swapped);
  EXPECT_EQ(swapped.error(), "fault " +
                                 std::to_string(static_cast<int>(recipe::Fault::Kind::notMade)) +
                                 " " + std::to_string(EINVAL));
  // A file replaced since it was looked at: its folder is not held.
  recipe::Target replaced = target;
  replaced.original.key.inode += 1;
  swapped = recipe::run(
      replaced, copySteps(nullptr, [&] { return dir / ledger::newCompressionName("file"); }));
  ASSERT_FALSE(swapped);
  EXPECT_TRUE(swapped.error().starts_with(
      "fault " + std::to_string(static_cast<int>(recipe::Fault::Kind::folderChanged)) + " 0 "))
      << swapped.error();
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"file"});
  EXPECT_TRUE(namesIn(elsewhere.path()).empty());
  EXPECT_TRUE(recordFiles().empty());
  EXPECT_EQ(bltest::readFile(path), "mine");
}

// Another process acting at the moment of the exchange: what stands at the two names after it.
struct AfterTheExchangeRow {
  const char *name;
  std::function<void(const std::string &path, const std::string &temporary)> meanwhile;
  bool savedAtName;           // the name holds the file saved there, else the original
  bool originalAtTemporary;   // else the temporary name is empty
  std::string says;           // in the swap's message
  bool beforeTheCall = false; // `meanwhile` comes inside the exchange step, before its call
};

// An editor's save: a new file renamed over the name.
void saveAnew(const std::string &path) {
  bltest::writeFile(path + ".saving", "saved anew");
  ASSERT_EQ(::rename((path + ".saving").c_str(), path.c_str()), 0);
}

// The exchange done, what the recipe finds at the names is judged file by file: only what the
// swap itself left in the wrong place is put right; a file saved anew at the name is the user's
// and stays there (one the exchange took gets its name back at once), and an original beside it
// stays recorded and is named by the next settle.
TEST(SwapRecipe, AfterTheExchangeOnlyTheSwapsOwnFilesArePutRight) {
  const std::vector<AfterTheExchangeRow> rows{
      {"nameHoldsAThirdFile", [](const std::string &path, const std::string &) { saveAnew(path); },
       true, true, "another file was put at "},
      // Saved after the engine's last look, before its exchange: the exchange took the save to
      // the temporary name, and gives it back at once; the copy goes, and so does the record.
      {"savedJustBeforeTheExchange",
       [](const std::string &path, const std::string &) { saveAnew(path); }, true, false,
       "fault " + std::to_string(static_cast<int>(recipe::Fault::Kind::savedJustBefore)) + " 0",
       true},
      {"nameEmptied", [](const std::string &path, const std::string &) { ::unlink(path.c_str()); },
       false, false, "original kept at its path"},
      {"exchangedBackMeanwhile",
       [](const std::string &path, const std::string &temporary) {
         ASSERT_EQ(
             ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE), 0);
       },
       false, false, "original kept at its path"},
  };
  for (const AfterTheExchangeRow &row : rows) {
    SCOPED_TRACE(row.name);
    bltest::ScopedFakeHome home; // a record kept by a row goes with it
    bltest::TempDir dir;
    const std::string path = dir / "file";
    bltest::writeFile(path, "mine");
    const baylark::FileKey original = bltest::keyOf(path);
    std::string temporary;
    auto steps =
        copySteps(nullptr, [&] { return temporary = dir / ledger::newCompressionName("file"); });
    // A copy as the engines make it: the original's bytes.
    steps.fill = [](recipe::Swap &swap) -> Stopped {
      EXPECT_EQ(::write(swap.temporary.fd(), "mine", 4), 4);
      return baylark::Done{};
    };
    steps.exchange = [&](recipe::Swap &swap) -> Stopped {
      if (row.beforeTheCall)
        row.meanwhile(path, temporary);
      EXPECT_TRUE(baylark::held::exchange(swap.folderFd(), swap.temporary.name(), swap.name));
      if (!row.beforeTheCall)
        row.meanwhile(path, temporary);
      return baylark::Done{};
    };
    const auto swapped = recipe::run(
        recipe::Target{path, dir.path(), std::nullopt, lookAt(path), digestOf("mine")}, steps);
    ASSERT_FALSE(swapped);
    EXPECT_NE(swapped.error().find(row.says), std::string::npos) << swapped.error();
    if (row.savedAtName) {
      EXPECT_EQ(bltest::readFile(path), "saved anew");
    } else {
      EXPECT_EQ(bltest::keyOf(path), original);
    }
    EXPECT_EQ(baylark::pathExists(temporary), row.originalAtTemporary);
    if (!row.originalAtTemporary) {
      EXPECT_TRUE(recordFiles().empty());
      continue;
    }
    EXPECT_EQ(bltest::keyOf(temporary), original);
    EXPECT_NE(swapped.error().find(temporary), std::string::npos) << swapped.error();
    // Recorded, and named by the next settle until the caller takes it.
    ASSERT_EQ(recordFiles().size(), 1u);
    const auto told = ledger::settleRecorded();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].path, temporary);
    EXPECT_TRUE(told[0].notice);
    EXPECT_NE(told[0].message.find("another file stands at " + path), std::string::npos)
        << told[0].message;
    EXPECT_EQ(bltest::readFile(path), "saved anew");
    EXPECT_EQ(bltest::keyOf(temporary), original);
  }
}

// --- the one step after the exchange --------------------------------------------------------

const std::string bytes = "the bytes of the file", more = " and more";

// A file and its copy just exchanged in a folder of their own, as the recipe leaves them: the
// copy at "file", the original at the temporary name.
struct Exchange {
  bltest::TempDir dir;
  std::string path = dir / "file", temporary = dir / ".file.baylark-1a.tmp";
  recipe::Exchanged exchanged;
  recipe::Acts acts = recipe::Acts::held();

  Exchange() {
    bltest::writeFile(path, bytes);
    bltest::writeFile(temporary, bytes);
    exchanged.before = lookAt(path);
    EXPECT_EQ(::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE), 0);
    exchanged.folder = std::make_shared<const baylark::UniqueFd>(
        ::open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    exchanged.path = path;
    exchanged.temporary = temporary;
    exchanged.original = lookAt(temporary);
    exchanged.copy = lookAt(path);
    exchanged.sha256 = digestOf(bytes);
  }
};

void append(const std::string &path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, more.data(), more.size()), static_cast<ssize_t>(more.size()));
  ::close(fd);
}

struct FinishRow {
  const char *name;
  std::function<void(Exchange &)> meanwhile; // what happens between the exchange and the step
  recipe::Finished::Kind kind;
  std::optional<std::string> atName, atTemporary; // what each name holds after; nothing: none
  bool inUse = false;
};

TEST(SwapFinish, TheOriginalGoesOnlyAsItWasLeftAndWhatStaysIsNamed) {
  using Kind = recipe::Finished::Kind;
  const std::vector<FinishRow> rows{
      {"unchangedAndNotOpen", {}, Kind::replaced, bytes, std::nullopt},
      {"changed", [](Exchange &x) { append(x.temporary); }, Kind::putBack, bytes + more,
       std::nullopt},
      {"linkedTo",
       [](Exchange &x) { ASSERT_EQ(::link(x.temporary.c_str(), (x.dir / "link").c_str()), 0); },
       Kind::putBack, bytes, std::nullopt},
      {"openElsewhere", {}, Kind::putBack, bytes, std::nullopt, true},
      // What was written through the name went into the copy: both stay, where it is said.
      {"copyWrittenThroughTheNameBeforeTheStep",
       [](Exchange &x) {
         append(x.temporary);
         append(x.path);
       },
       Kind::originalKept, bytes + more, bytes + more},
      {"copyWrittenThroughTheNameAtTheExchangeBack",
       [](Exchange &x) {
         append(x.temporary);
         x.acts.beforeExchangeBack = [&x] { append(x.path); };
       },
       Kind::copyKept, bytes + more, bytes + more},
      {"copyNotRemovable",
       [](Exchange &x) {
         append(x.temporary);
         x.acts.removeFile = [](int, const std::string &, const baylark::FileIdentity &) {
           return EBUSY;
         };
       },
       Kind::copyNotRemoved, bytes + more, bytes},
      {"originalNotRemovable",
       [](Exchange &x) {
         x.acts.removeFile = [](int, const std::string &, const baylark::FileIdentity &) {
           return EBUSY;
         };
       },
       Kind::notRemoved, bytes, bytes},
      {"nameEmptied", [](Exchange &x) { ::unlink(x.path.c_str()); }, Kind::putBack, bytes,
       std::nullopt},
      {"originalGone", [](Exchange &x) { ::unlink(x.temporary.c_str()); }, Kind::originalGone,
       bytes, std::nullopt},
      {"originalReplaced",
       [](Exchange &x) {
         ::unlink(x.temporary.c_str());
         bltest::writeFile(x.temporary, bytes);
       },
       Kind::originalGone, bytes, bytes},
      // At the removal the temporary name holds a file of the original's inode number and
      // another birth (inode numbers are given again): the look saw one birth, the file there
      // has another.
      {"sameInodeNumberAnotherBirthAtTheRemoval",
       [](Exchange &x) {
         ASSERT_TRUE(x.exchanged.original.born) << "a file system that keeps birth times";
         for (recipe::FileLook *look : {&x.exchanged.before, &x.exchanged.original})
           *look->born += 1;
         x.acts.look = [temporary = baylark::lastPathComponent(x.temporary)](
                           int folder, const std::string &name) {
           auto look = recipe::Acts::held().look(folder, name);
           if (look && look->born && name == temporary)
             *look->born += 1;
           return look;
         };
       },
       Kind::notRemoved, bytes, bytes},
      // A line written through the temporary name at the removal, after the last look.
      {"writtenThroughTheTemporaryNameAtTheRemoval",
       [](Exchange &x) {
         auto looks = std::make_shared<int>(0);
         x.acts.look = [looks, temporary = x.temporary](int folder, const std::string &name) {
           if (name == baylark::lastPathComponent(temporary) && ++*looks == 3)
             append(temporary);
           return recipe::Acts::held().look(folder, name);
         };
       },
       Kind::notRemoved, bytes, bytes + more},
      // Saved anew at its name after the exchange: the user's newest file stays there, and the
      // original beside it.
      {"savedAnewAtTheName",
       [](Exchange &x) {
         bltest::writeFile(x.dir / "saving", "saved anew");
         ASSERT_EQ(::rename((x.dir / "saving").c_str(), x.path.c_str()), 0);
       },
       Kind::originalKept, "saved anew", bytes},
      // Saved while the processes are looked through, the original held: the user's save keeps
      // the name, the original beside it.
      {"savedAnewWhileHoldersAreLookedFor",
       [](Exchange &x) {
         x.acts.isOpen = [&x, held = x.acts.isOpen](const baylark::FileKey &file) {
           saveAnew(x.path);
           return held(file);
         };
       },
       Kind::originalKept, "saved anew", bytes, true},
      // Saved after the last look, before the exchange that puts the original back: that
      // exchange took the save, and gives it back at once.
      {"savedAnewJustBeforeThePutBack",
       [](Exchange &x) {
         append(x.temporary);
         x.acts.beforeExchangeBack = [&x] { saveAnew(x.path); };
       },
       Kind::originalKept, "saved anew", bytes + more},
      // The same while the original is written to: both were written last; each stays where it
      // stands, named.
      {"savedAnewAsTheOriginalIsWrittenAtThePutBack",
       [](Exchange &x) {
         append(x.temporary);
         x.acts.beforeExchangeBack = [&x] {
           saveAnew(x.path);
           append(x.temporary);
         };
       },
       Kind::saveKept, bytes + more + more, "saved anew"},
  };
  for (const FinishRow &row : rows) {
    SCOPED_TRACE(row.name);
    Exchange x;
    if (row.meanwhile)
      row.meanwhile(x);
    std::optional<bltest::Holder> holder;
    if (row.inUse)
      holder.emplace(x.temporary);
    const recipe::Finished finished = recipe::finish(x.exchanged, x.acts);
    holder.reset();
    EXPECT_EQ(finished.kind, row.kind);
    EXPECT_EQ(finished.inUse, row.inUse);
    EXPECT_EQ(finished.path, x.path);
    // Where a file stays, the step names it.
    EXPECT_EQ(finished.temporary, x.temporary);
    EXPECT_EQ(baylark::pathExists(x.path), row.atName.has_value());
    if (row.atName) {
      EXPECT_EQ(bltest::readFile(x.path), *row.atName);
    }
    EXPECT_EQ(baylark::pathExists(x.temporary), row.atTemporary.has_value());
    if (row.atTemporary) {
      EXPECT_EQ(bltest::readFile(x.temporary), *row.atTemporary);
    }
    if (std::string(row.name) == "linkedTo") {
      EXPECT_EQ(bltest::keyOf(x.path), bltest::keyOf(x.dir / "link"));
    }
  }
}

// The folder renamed after the exchange: every act stays in the folder held, and the files are
// named where they stand now.
TEST(SwapFinish, AFolderMovedSinceTheExchangeIsFollowedAndNamed) {
  Exchange x;
  const auto road = baylark::ScannedPath::look("/", x.dir.path());
  ASSERT_TRUE(road);
  x.exchanged.road = std::make_shared<const baylark::ScannedPath>(*road);
  bltest::TempDir other;
  const std::string moved = other / "moved";
  ASSERT_EQ(::rename(x.dir.path().c_str(), moved.c_str()), 0);
  append(moved + "/.file.baylark-1a.tmp");
  const recipe::Finished finished = recipe::finish(x.exchanged, x.acts);
  EXPECT_EQ(finished.kind, recipe::Finished::Kind::putBack);
  EXPECT_EQ(finished.path, moved + "/file");
  EXPECT_EQ(finished.temporary, moved + "/.file.baylark-1a.tmp");
  EXPECT_EQ(bltest::readFile(moved + "/file"), bytes + more);
  ASSERT_EQ(::rename(moved.c_str(), x.dir.path().c_str()), 0);
}

} // namespace
