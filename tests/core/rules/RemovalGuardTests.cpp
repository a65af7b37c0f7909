#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

#include "AppModel.h"
#include "Leftovers.h"
#include "OperationJournal.h"
#include "RemovalGuard.h"
#include "RuleMatcher.h"
#include "TrashMover.h"
#include "core/removal/BindMount.h"
#include "core/removal/FakeTrashMover.h"
#include "platform/FileSystem.h"
#include "support/FakeModelEnv.h"
#include "support/FixtureTree.h"
#include "support/LookedEntries.h"
#include "support/ShownTree.h"
#include "support/TempDir.h"
#include "support/TestGuard.h"

using namespace baylark;
using Refusal = RemovalGuard::Refusal;
using Scope = RemovalGuard::Scope;
using bltest::TempDir;
using bltest::writeFile;

namespace {

// Package lists as dpkg keeps them, in a folder of the test's own.
std::shared_ptr<const DpkgPackageFiles> packageLists(const TempDir &dir) {
  writeFile(dir / "info/tool.list", "/.\n/opt\n/opt/tool\n/opt/tool/bin/tool\n/usr/bin/tool\n");
  writeFile(dir / "info/cache.list", "/var/cache/tool\n/var/cache/tool/\n");
  writeFile(dir / "info/tool.md5sums", "0123 /opt/tool/not-a-list-entry\n");
  return std::make_shared<const DpkgPackageFiles>(dir / "info");
}

// $HOME set to `home` for the object's life.
class HomeSpelledAs {
public:
  explicit HomeSpelledAs(const std::string &home) : saved_(std::getenv("HOME")) {
    ::setenv("HOME", home.c_str(), 1);
  }
  ~HomeSpelledAs() { ::setenv("HOME", saved_.c_str(), 1); }

private:
  std::string saved_;
};

} // namespace

TEST(RemovalGuard, RefusesByPlaceAndScope) {
  TempDir lists;
  const RemovalGuard guard("/srv/users/ann/", packageLists(lists));
  struct Case {
    RemovalGuard::Place place;
    std::optional<Refusal> claim, removal;
  };
  const auto at = [](std::string written, std::string resolved = {}, bool mounted = false) {
    return RemovalGuard::Place{written, resolved.empty() ? written : resolved, mounted};
  };
  // A place a bind mount shows under another name than its volume gives it.
  const auto bound = [](std::string written, std::string nameOnItsVolume) {
    return RemovalGuard::Place{written, written, false, std::nullopt, {nameOnItsVolume}};
  };
  const std::vector<Case> cases = {
      {at("/srv/users/ann"), Refusal::homeFolder, Refusal::homeFolder},
      {at("/srv/users/ann/"), Refusal::homeFolder, Refusal::homeFolder},
      {at("/srv//users/./ann"), Refusal::homeFolder, Refusal::homeFolder},
      {at("/srv/users"), Refusal::holdsHomeFolder, Refusal::holdsHomeFolder},
      {at("/srv"), Refusal::holdsHomeFolder, Refusal::holdsHomeFolder},
      {at("/"), Refusal::holdsHomeFolder, Refusal::holdsHomeFolder},
      // A link elsewhere whose target is home, or a link on the way to it.
      {at("/x/alias", "/srv/users/ann"), Refusal::homeFolder, Refusal::homeFolder},
      {at("/x/u", "/srv/users"), Refusal::holdsHomeFolder, Refusal::holdsHomeFolder},
      {at("/srv/users/ann/.cache"), std::nullopt, std::nullopt},
      {at("/srv/users/bob"), std::nullopt, std::nullopt},
      {at("/tmp"), Refusal::topLevel, Refusal::topLevel},
      {at("/media/usb", "/media/usb", true), Refusal::mountPoint, Refusal::mountPoint},
      {at("/srv/users/ann/mnt", "/srv/users/ann/mnt", true), Refusal::mountPoint,
       Refusal::mountPoint},
      // The system's own trees: a rule may still show them, nothing removes them.
      {at("/usr/share/doc"), std::nullopt, Refusal::systemFolder},
      {at("/usr/local"), std::nullopt, Refusal::systemFolder},
      {at("/usr/local/lib/thing"), std::nullopt, std::nullopt},
      {at("/etc/xdg/autostart/a.desktop"), std::nullopt, Refusal::systemFolder},
      {at("/lib64/ld.so"), std::nullopt, Refusal::systemFolder},
      {at("/libx32/x"), std::nullopt, Refusal::systemFolder},
      {at("/var/lib/docker"), std::nullopt, Refusal::systemFolder},
      {at("/var/library"), std::nullopt, std::nullopt},
      {at("/opt/x", "/usr/lib/x"), std::nullopt, Refusal::systemFolder},
      {at("/var/cache/apt/archives/a.deb"), std::nullopt, std::nullopt},
      // What the package manager installed, as its lists name it.
      {at("/opt/tool/bin/tool"), std::nullopt, Refusal::packageFile},
      {at("/opt/tool"), std::nullopt, Refusal::packageFile},
      {at("/var/cache/tool"), std::nullopt, Refusal::packageFile},
      {at("/opt/tool/cache"), std::nullopt, std::nullopt},
      {at("/opt/tool/not-a-list-entry"), std::nullopt, std::nullopt},
      // Bind mounts: a system folder shown inside home, home shown elsewhere.
      {bound("/srv/users/ann/share/doc/x", "/usr/share/doc/x"), std::nullopt,
       Refusal::systemFolder},
      {bound("/media/alias/ann", "/srv/users/ann"), Refusal::homeFolder, Refusal::homeFolder},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.place.written + " -> " + c.place.resolved);
    EXPECT_EQ(guard.check(c.place, Scope::claim), c.claim);
    EXPECT_EQ(guard.check(c.place, Scope::removal), c.removal);
  }
  EXPECT_EQ(RemovalGuard("/", nullptr).check(at("/"), Scope::removal), Refusal::homeFolder);
  for (const Refusal refusal : {Refusal::homeFolder, Refusal::holdsHomeFolder, Refusal::topLevel,
                                Refusal::mountPoint, Refusal::systemFolder, Refusal::packageFile}) {
    EXPECT_STRNE(RemovalGuard::reason(refusal), "");
    EXPECT_STRNE(RemovalGuard::sentence(refusal), "");
  }
}

// Told of a Trash and of the user's exclusions, the guard refuses what is in either or holds
// either, for a removal only: a rule still shows what they hold.
TEST(RemovalGuard, RefusesTheTrashAndTheExclusionsItIsToldOf) {
  TempDir dir;
  const std::string home = dir / "home", trash = home + "/.local/share/Trash";
  bltest::makeDirs(trash + "/files/old");
  bltest::makeDirs(home + "/keep/inner");
  bltest::makeDirs(home + "/free");
  ASSERT_EQ(::symlink((home + "/keep").c_str(), (home + "/alias").c_str()), 0);
  RemovalGuard guard(home, nullptr);
  guard.knowTrash(trash, 1000).knowExclusions({home + "/keep"});
  const RemovalGuard unaware(home, nullptr);
  struct Case {
    std::string path;
    std::optional<Refusal> removal;
  };
  const std::vector<Case> cases = {
      {trash + "/files/old", Refusal::inTrash},
      {trash, Refusal::inTrash},
      {home + "/.local/share", Refusal::holdsTrash},
      {home + "/.local", Refusal::holdsTrash},
      {home + "/keep", Refusal::excluded},
      {home + "/keep/inner", Refusal::excluded},
      {home + "/alias/inner", Refusal::excluded}, // the excluded folder by a second spelling
      {home + "/free", std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    const auto place = RemovalGuard::placeAt(c.path);
    EXPECT_EQ(guard.check(place, Scope::removal), c.removal);
    EXPECT_EQ(guard.check(place, Scope::claim), std::nullopt);
    EXPECT_EQ(unaware.check(place, Scope::removal), std::nullopt);
  }
  // A volume's own Trash of that user, wherever the volume is mounted.
  const RemovalGuard::Place volumeTrash{"/.Trash-1000/files/x", "/.Trash-1000/files/x"};
  EXPECT_EQ(guard.check(volumeTrash), Refusal::inTrash);
  EXPECT_EQ(guard.check(RemovalGuard::Place{"/.Trash-1001/x", "/.Trash-1001/x"}), std::nullopt);
  for (const Refusal refusal : {Refusal::inTrash, Refusal::holdsTrash, Refusal::excluded}) {
    EXPECT_STRNE(RemovalGuard::reason(refusal), "");
    EXPECT_STRNE(RemovalGuard::sentence(refusal), "");
  }
  EXPECT_EQ(RemovalGuard::errorCode(Refusal::inTrash), EINVAL);
  EXPECT_EQ(RemovalGuard::errorCode(Refusal::holdsTrash), EINVAL);
  EXPECT_EQ(RemovalGuard::errorCode(Refusal::excluded), EPERM);
  EXPECT_EQ(RemovalGuard::errorCode(Refusal::homeFolder), EPERM);
}

TEST(RemovalGuard, ListsThatCannotBeReadOwnNothing) {
  TempDir dir;
  writeFile(dir / "info/huge.list", "/opt/huge\n");
  EXPECT_TRUE(DpkgPackageFiles(dir / "info").owns("/opt/huge/"));
  EXPECT_FALSE(DpkgPackageFiles(dir / "nowhere").owns("/opt/huge"));
  bltest::makeDirs(dir / "fifo");
  ASSERT_EQ(::mkfifo((dir / "fifo/pipe.list").c_str(), 0600), 0);
  EXPECT_FALSE(DpkgPackageFiles(dir / "fifo").owns("/opt/huge"))
      << "a FIFO named like a list never hangs the guard";
}

// Home is spelled HOME=<base>/home/u with <base>/home a link to var/home: each place is put to
// every caller that removes or offers to, and each refuses it and leaves it in place.
TEST(RemovalGuard, EveryCallerRefusesHomeWhatHoldsItALinkOnItsSpellingAndAMountPoint) {
  TempDir base;
  const std::string realHome = base / "var/home/u";
  writeFile(realHome + "/notes.txt", "mine");
  writeFile(base / "elsewhere/usb.txt", "usb");
  bltest::makeDirs(realHome + "/mnt");
  std::filesystem::create_directory_symlink("var/home", base / "home");
  const std::string home = base / "home/u";
  const HomeSpelledAs spelled(home);
  bltest::BindMount usb(base / "elsewhere", realHome + "/mnt");
  const auto tree = bltest::scanFixture(base.path());
  ASSERT_TRUE(tree);

  struct Case {
    const char *name;
    std::string path;   // as a caller is given it
    std::string inTree; // the same place in the scanned tree
  };
  const std::vector<Case> cases = {
      {"home", home, realHome},
      {"a folder holding home", base / "var/home", base / "var/home"},
      {"a link on the written spelling of home", base / "home", base / "home"},
      {"a mount point", realHome + "/mnt", realHome + "/mnt"},
  };
  bltest::FakeModelEnv fakes;
  fakes.user->home = home;
  AppModel model(fakes.env());
  bltest::showTree(model, tree);
  auto mover = std::make_shared<bltest::FakeTrashMover>(base / "fake-trash");
  OperationJournal journal(base / "journal.json", mover);
  FreedesktopTrash trash(base / "elsewhere-data/Trash", ::getuid());

  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name) == "a mount point" && !usb.mounted()) {
      std::cout << "[ SKIPPED  ] the mount point case: " << usb.why() << "\n";
      continue;
    }
    const auto node = tree->find(c.inTree);
    ASSERT_TRUE(node) << c.inTree;

    const RuleMatcher matcher(RuleCatalog{1, std::nullopt, {bltest::pathRule("r", c.inTree)}}, home,
                              bltest::fixtureNow,
                              std::make_shared<const RemovalGuard>(home, nullptr));
    EXPECT_TRUE(matcher.match(*tree).empty()) << "the matcher";

    const Removal verdict = model.removalVerdict(*node);
    ASSERT_TRUE(verdict.blockedMessage()) << "the model's verdict";
    EXPECT_TRUE(std::get<Removal::Blocked>(verdict.value).refusal);

    InstalledApp app;
    app.url = base / "apps/Frob";
    app.name = "Frob";
    // The guard the application makes for this home, and the one its Trash is handed.
    const RemovalGuard guard = bltest::removalGuard(home);
    const UninstallPlan leftover{app, {{c.path, Leftover::Kind::caches, 10, false}}};
    EXPECT_EQ(leftover.trashPaths(guard), std::vector<std::string>{app.url})
        << "the uninstall plan";
    app.url = c.path;
    EXPECT_TRUE((UninstallPlan{app, {}}.trashItems(guard).empty())) << "the uninstall plan's app";

    const TrashResult moved = trash.moveToTrash(c.path, bltest::guardOf(trash, home));
    EXPECT_EQ(moved.error, EPERM) << "the Trash mover: " << moved.message;

    const auto recorded =
        journal.recordTrash(bltest::batchDate(), bltest::looked({{c.path, 1}}), {}, false, guard);
    EXPECT_FALSE(recorded.batch) << "the journal";
    ASSERT_EQ(recorded.failures.size(), 1u);
    EXPECT_EQ(recorded.failures[0].error, EPERM);
    EXPECT_TRUE(mover->attempts.empty()) << "refused before the mover is asked";

    EXPECT_TRUE(pathExists(c.path));
  }
  EXPECT_EQ(bltest::readFile(home + "/notes.txt"), "mine");
  EXPECT_FALSE(pathExists(base / "elsewhere-data/Trash/files"));
}

// The same two bind mounts for real: a system folder shown inside home (read-only, so a failure
// of the guard could move nothing), and home shown a second time elsewhere. Neither the Trash
// mover nor the journal moves what they show under the other name, nor makes a Trash folder in
// the system folder.
TEST(RemovalGuard, ABindMountShowsNoSystemFolderOrHomeUnderAnotherName) {
  TempDir base;
  const std::string home = base / "home/u";
  writeFile(home + "/.local/share/Trash/info/.keep", "");
  writeFile(home + "/notes.txt", "mine");
  bltest::makeDirs(home + "/share");
  bltest::makeDirs(base / "alias");
  const HomeSpelledAs spelled(home);
  const std::string uid = std::to_string(::getuid());
  struct Case {
    const char *name;
    std::string source, target, item;
    std::string reason; // the refusal's words
  };
  const std::vector<Case> cases = {
      {"a system folder inside home", "/usr/share", home + "/share", home + "/share/doc",
       RemovalGuard::reason(Refusal::systemFolder)},
      {"home under another name", home, base / "alias", base / "alias/.local/share",
       "holds the Trash itself"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const bool trashBefore = pathExists("/usr/share/.Trash-" + uid);
    bltest::BindMount mount(c.source, c.target, true);
    if (!mount.mounted()) {
      std::cout << "[ SKIPPED  ] " << c.name << ": " << mount.why() << "\n";
      continue;
    }
    if (!pathExists(c.item)) {
      std::cout << "[ SKIPPED  ] " << c.name << ": " << c.item << " is missing here\n";
      continue;
    }
    const auto trash = std::make_shared<FreedesktopTrash>(home + "/.local/share/Trash", ::getuid());
    const RemovalGuard guard = bltest::guardOf(*trash, home);
    const TrashResult moved = trash->moveToTrash(c.item, guard);
    EXPECT_FALSE(moved.ok());
    EXPECT_EQ(moved.reason, c.reason) << moved.message;
    OperationJournal journal(base / "journal.json", trash);
    const auto recorded =
        journal.recordTrash(bltest::batchDate(), bltest::looked({{c.item, 1}}), {}, false, guard);
    EXPECT_FALSE(recorded.batch) << "the journal";
    EXPECT_TRUE(pathExists(c.item));
    EXPECT_EQ(pathExists("/usr/share/.Trash-" + uid), trashBefore);
  }
  EXPECT_EQ(bltest::readFile(home + "/notes.txt"), "mine");
  EXPECT_FALSE(pathExists(home + "/.local/share/Trash/files/share"));
}
