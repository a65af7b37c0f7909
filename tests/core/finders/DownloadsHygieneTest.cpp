/*
 * Checks which downloads are reported as a second copy, as an archive that is already unpacked or
 * as the installer of an app that is present. The larger cases write files to a temporary folder,
 * scan it into a tree and pass that tree to findings, along with a folder's node, app names, a
 * content comparison and the programs in use. The scan must follow the writing, because names and
 * sizes come from the tree, while contents are read from disk during the comparison. Name
 * normalising, content comparison and the list of app names are tested on their own too.
 */
#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "DiskScanner.h"
#include "DownloadsHygiene.h"
#include "support/AsNobody.h"
#include "support/TempDir.h"

using namespace baylark;
using bltest::TempDir;
using Kind = DownloadsHygiene::Kind;

namespace {

// Extending an empty file by truncation gives it a length without writing data, so archives of 100
// MB cost next to no disk space. The rule about archive sizes must therefore go by length, not by
// allocated blocks.
void sparseFile(const std::string &path, off_t length) {
  bltest::writeFile(path, "");
  ASSERT_EQ(::truncate(path.c_str(), length), 0);
}

// Replaces the node number of a finding by its name, so that expected results can be written out
// by hand.
struct Seen {
  std::string name;
  Kind kind;
  std::string reason;
  bool operator==(const Seen &) const = default;
};

// Keeps the order of the findings, so a caller that does not care about order has to sort.
std::vector<Seen> describe(const ScanTree &tree,
                           const std::vector<DownloadsHygiene::Finding> &found) {
  std::vector<Seen> result;
  for (const auto &f : found)
    result.push_back({tree.name(f.node), f.kind, f.reason});
  return result;
}

// Every example of the feature, in one Downloads folder.
void buildDownloads(const std::string &d) {
  const std::string report(3000, 'r');
  bltest::writeFile(d + "/Report.pdf", report);
  bltest::writeFile(d + "/Report (1).pdf", report);
  // Same length but a different last byte: only reading the contents can tell these two apart. The
  // Long pair below differs in length and must be ruled out without reading.
  bltest::writeFile(d + "/Memo.txt", "aaaa");
  bltest::writeFile(d + "/Memo (1).txt", "aaab");
  bltest::writeFile(d + "/Long.txt", "short");
  bltest::writeFile(d + "/Long (2).txt", "longer text");
  // The next three pairs hold equal bytes, yet must be neither reported nor compared. They have an
  // upper-case extension, a number with no space before it, and a number followed by two
  // extensions.
  bltest::writeFile(d + "/Case.PDF", "same");
  bltest::writeFile(d + "/Case (1).PDF", "same");
  bltest::writeFile(d + "/Plain.pdf", "same");
  bltest::writeFile(d + "/Plain(1).pdf", "same");
  bltest::writeFile(d + "/a.tar.gz", "same");
  bltest::writeFile(d + "/a (1).tar.gz", "same");
  bltest::writeFile(d + "/notes", "n");
  bltest::writeFile(d + "/notes (2)", "n");
  // The earlier name belongs to a folder here, so the numbered file has no file it could be a copy
  // of.
  bltest::makeDirs(d + "/folder.txt");
  bltest::writeFile(d + "/folder (1).txt", "f");
  // The folder x holds 60,000,007 bytes, more than half of the archive's 100,000,000, so x.tar.gz
  // is reported. The folder y holds 40,000,007 and falls short, and z is empty.
  sparseFile(d + "/x.tar.gz", 100'000'000);
  bltest::writeFile(d + "/x/readme", "content");
  sparseFile(d + "/x/data.bin", 60'000'000);
  sparseFile(d + "/y.tar.gz", 100'000'000);
  bltest::writeFile(d + "/y/readme", "content");
  sparseFile(d + "/y/data.bin", 40'000'000);
  sparseFile(d + "/z.zip", 1000);
  bltest::makeDirs(d + "/z");
  bltest::writeFile(d + "/Firefox 121.0.dmg", std::string(9000, 'f'));
  // The key nimbus is a prefix of nimbuspro, and with six characters it is long enough to match
  // that way. Nimbus.zip has the same key, but its type is not an installer's.
  bltest::writeFile(d + "/Nimbus_Installer.pkg", std::string(20000, 'n'));
  bltest::writeFile(d + "/Nimbus.zip", "z");
  // Arc.dmg matches because its whole key equals the app's. Arcade.dmg only begins with it, and
  // three characters are too few for a prefix match. Charm.dmg comes down to ch, which is too
  // short for any match, even though Charm.app is installed.
  bltest::writeFile(d + "/Arc.dmg", std::string(5000, 'a'));
  bltest::writeFile(d + "/Arcade.dmg", "a");
  bltest::writeFile(d + "/Charm.dmg", "c");
  bltest::writeFile(d + "/Blender-4.0-macos-arm64.dmg", "b");
  bltest::writeFile(d + "/slack-desktop-4.36.140-amd64.deb", std::string(5000, 's'));
  bltest::writeFile(d + "/Slack-4.36.140-x86_64.AppImage", std::string(5000, 's'));
  // A folder with an installer's name must not be reported.
  bltest::makeDirs(d + "/Firefox.dmg");
  // These would all match if they lay one level higher. Only the direct children of the given
  // folder are considered.
  bltest::writeFile(d + "/sub/Report.pdf", report);
  bltest::writeFile(d + "/sub/Report (1).pdf", report);
  bltest::writeFile(d + "/sub/Arc.dmg", "a");
}

const std::vector<std::string> installed = {"Firefox.app", "Nimbus Pro.app",  "Arc.app",
                                            "Charm.app",   "1Password 8.app", "Slack"};

} // namespace

TEST(DownloadsHygiene, FindsEveryKindInAFixtureFolder) {
  TempDir home;
  const std::string downloads = home / "Downloads";
  buildDownloads(downloads);
  const auto tree = DiskScanner::scan(home.path(), 2);
  const auto node = tree->find(downloads);
  ASSERT_TRUE(node);

  std::vector<std::pair<std::string, std::string>> compared;
  // Passes the work on to the real comparison and records each pair, so the test can also check
  // which files were read.
  const auto spy = [&](const std::string &a, const std::string &b) {
    compared.emplace_back(a, b);
    return DownloadsHygiene::sameContents(a, b);
  };
  const auto found = DownloadsHygiene::findings(*tree, *node, installed, spy, {});
  auto seen = describe(*tree, found);
  // Sorted by name only to compare with a fixed list. The order of the findings themselves is
  // checked on the unsorted result at the end.
  std::sort(seen.begin(), seen.end(), [](const Seen &a, const Seen &b) { return a.name < b.name; });
  EXPECT_EQ(seen, (std::vector<Seen>{
                      {"Arc.dmg", Kind::installedInstaller, "Arc"},
                      {"Firefox 121.0.dmg", Kind::installedInstaller, "Firefox"},
                      {"Nimbus_Installer.pkg", Kind::installedInstaller, "Nimbus Pro"},
                      {"Report (1).pdf", Kind::duplicateDownload, "Report.pdf"},
                      {"Slack-4.36.140-x86_64.AppImage", Kind::installedInstaller, "Slack"},
                      {"notes (2)", Kind::duplicateDownload, "notes"},
                      {"slack-desktop-4.36.140-amd64.deb", Kind::installedInstaller, "Slack"},
                      {"x.tar.gz", Kind::extractedArchive, "x"},
                  }));
  // Contents are read only for numbered copies of a same-sized sibling file.
  for (const auto &[earlier, copy] : compared)
    EXPECT_EQ(copy.find("Long"), std::string::npos) << copy;
  EXPECT_EQ(compared.size(), 3u); // Report, Memo, notes

  // Largest allocated size first; equal sizes keep the children's stored order.
  for (size_t i = 1; i < found.size(); ++i) {
    const uint64_t before = tree->size(found[i - 1].node), after = tree->size(found[i].node);
    EXPECT_GE(before, after);
    if (before == after) {
      // Arc.dmg and the two Slack packages are all 5000 bytes long, so equal sizes do occur. Their
      // node numbers must then rise.
      EXPECT_LT(found[i - 1].node, found[i].node);
    }
  }
}

TEST(DownloadsHygiene, KeyLengthsCountCharactersNotBytes) {
  struct Case {
    const char *file;
    std::vector<std::string> apps;
    bool found;
  };
  // Counted in bytes, Öl would have three and Über five, enough to pass both limits. In the last
  // row öltank has six characters and is a prefix of öltanks, so it matches.
  const std::vector<Case> cases = {
      {"Öl.dmg", {"Öl.app"}, false},           // two characters, three bytes: too short a key
      {"Übersetzer.dmg", {"Über.app"}, false}, // a prefix needs more than four characters
      {"Überall.dmg", {"Überall.app"}, true},
      {"Öltanks.dmg", {"Öltank.app"}, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    TempDir home;
    bltest::writeFile(home / (std::string("Downloads/") + c.file), "x");
    const auto tree = DiskScanner::scan(home.path(), 2);
    // The comparison answers false throughout, so a finding can only come from the installer rule.
    const auto found = DownloadsHygiene::findings(
        *tree, *tree->find(home / "Downloads"), c.apps,
        [](const std::string &, const std::string &) { return false; }, {});
    EXPECT_EQ(found.size(), c.found ? 1u : 0u);
  }
}

TEST(DownloadsHygiene, ArchiveNeedsAFolderOfAtLeastHalfItsSize) {
  struct Case {
    off_t archive, content;
    bool found;
  };
  for (const Case &c :
       std::vector<Case>{{100, 60, true}, {100, 50, true}, {101, 50, false}, {100, 40, false}}) {
    TempDir d;
    sparseFile(d / "x.zip", c.archive * 1'000'000);
    bltest::writeFile(d / "x/a", "1");
    // The file a adds the one byte missing here, so the folder's total is exact. In the second row
    // 50,000,000 is precisely half of 100,000,000 and counts. In the third row half of 101,000,000
    // is 50,500,000, and the same content is too small.
    sparseFile(d / "x/b", c.content * 1'000'000 - 1);
    const auto tree = DiskScanner::scan(d.path(), 2);
    // Node 0 is the root of the tree, which is the scanned folder itself.
    const auto found = DownloadsHygiene::findings(*tree, 0, {}, DownloadsHygiene::sameContents, {});
    EXPECT_EQ(found.size(), c.found ? 1u : 0u) << c.archive << " " << c.content;
  }
}

TEST(DownloadsHygiene, NormalizedNames) {
  // Keys are lower-case, without separators, versions, platform words or installer words.
  // Slack-4.36.140-macOS.dmg loses its ending, the version and macOS, which leaves slack. Platform
  // words are cut even from within a word, so Charm loses arm. Letters outside ASCII are lowered
  // as well, as Écran shows.
  const std::vector<std::pair<const char *, const char *>> table = {
      {"Firefox 121.0.dmg", "firefox"},
      {"Visual Studio Code.app", "visualstudiocode"},
      {"Slack-4.36.140-macOS.dmg", "slack"},
      {"Blender-4.0-macos-arm64.dmg", "blender"},
      {"Nimbus_Installer.pkg", "nimbus"},
      {"Nimbus Pro.app", "nimbuspro"},
      {"Tool_V2.dmg", "tool"},
      {"1Password 8.app", ""},
      {"Charm.app", "ch"},
      {"x.tar.gz", "x"},
      {"code_1.85.1-1702462158_amd64.deb", "code"},
      {"Écran Setup.AppImage", "écran"},
      {"no-extension", "noextension"},
  };
  for (const auto &[name, expected] : table)
    EXPECT_EQ(DownloadsHygiene::normalizedName(name), expected) << name;
}

TEST(DownloadsHygiene, KindsAndTitles) {
  // A new kind makes this fail, a reminder to extend the titles checked below.
  ASSERT_EQ(DownloadsHygiene::allCases.size(), 3u);
  for (Kind kind : DownloadsHygiene::allCases)
    EXPECT_EQ(DownloadsHygiene::fromRawValue(DownloadsHygiene::rawValue(kind)), kind);
  // Raw values are matched by exact case, so the capital D yields no kind.
  EXPECT_FALSE(DownloadsHygiene::fromRawValue("DuplicateDownload"));
  EXPECT_EQ(DownloadsHygiene::localizedTitle(Kind::duplicateDownload).resolve({"en"}),
            "Downloaded twice");
  EXPECT_EQ(DownloadsHygiene::localizedTitle(Kind::extractedArchive).resolve({"fr"}),
            "Archives déjà extraites");
  EXPECT_EQ(DownloadsHygiene::localizedTitle(Kind::installedInstaller).resolve({"fr"}),
            "Installeurs d'apps déjà installées");
}

TEST(DownloadsHygiene, SameContentsCases) {
  TempDir d;
  // The length is three mebibytes and 17 bytes, so a comparison that reads in blocks also has to
  // handle a short rest at the end.
  const std::string big(3 * 1'048'576 + 17, 'q');
  std::string bigChanged = big;
  // The change sits at offset 2,097,157, past the first two mebibytes, so comparing only the
  // beginning of the files would miss it.
  bigChanged[2 * 1'048'576 + 5] = 'Q';
  bltest::writeFile(d / "a", big);
  bltest::writeFile(d / "b", big);
  bltest::writeFile(d / "c", bigChanged);
  // This is an exact prefix of the big file. A comparison that stops at the end of the shorter
  // file would call them equal, so the table tries both orders.
  bltest::writeFile(d / "short", big.substr(0, 1'048'576));
  bltest::writeFile(d / "e1", "");
  bltest::writeFile(d / "e2", "");
  bltest::makeDirs(d / "dir1");
  bltest::makeDirs(d / "dir2");
  struct Case {
    std::string first, second;
    bool same;
  };
  // Two empty files are the same, but two missing ones are not: failing to open or read must not
  // be taken for reaching the end. The last row mixes both, an empty file with a folder that
  // cannot be read.
  const std::vector<Case> cases = {
      {d / "a", d / "b", true},
      {d / "a", d / "c", false},
      {d / "a", d / "short", false},
      {d / "short", d / "a", false},
      {d / "e1", d / "e2", true},
      {d / "a", d / "a", true},
      {d / "missing", d / "gone", false},
      {d / "a", d / "missing", false},
      // Both open, both fail to read: not the same.
      {d / "dir1", d / "dir2", false},
      {d / "e1", d / "dir1", false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(DownloadsHygiene::sameContents(c.first, c.second), c.same)
        << c.first << " " << c.second;
}

TEST(DownloadsHygiene, UnreadablePairIsNoDuplicate) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root to drop to nobody";
  TempDir d;
  bltest::writeFile(d / "Report.pdf", "identical");
  bltest::writeFile(d / "Report (1).pdf", "identical");
  // The tree is made before the modes change and already holds the equal sizes, so only reading
  // the contents can still fail.
  const auto tree = DiskScanner::scan(d.path(), 2);
  ASSERT_EQ(::chmod((d / "Report.pdf").c_str(), 0), 0);
  ASSERT_EQ(::chmod((d / "Report (1).pdf").c_str(), 0), 0);
  // Mode 0 does not stop root from reading, so the check has to run as another user.
  const auto answer = bltest::asNobody([&] {
    return DownloadsHygiene::findings(*tree, 0, {}, DownloadsHygiene::sameContents, {}).empty();
  });
  if (!answer)
    GTEST_SKIP() << "needs root to drop to the user nobody";
  EXPECT_TRUE(*answer);
  // Readable, the same pair is a duplicate.
  ASSERT_EQ(::chmod((d / "Report.pdf").c_str(), 0644), 0);
  ASSERT_EQ(::chmod((d / "Report (1).pdf").c_str(), 0644), 0);
  // The counterpart to the check above: with the same tree and names the pair is now found, so the
  // empty result was due to the permissions.
  EXPECT_EQ(DownloadsHygiene::findings(*tree, 0, {}, DownloadsHygiene::sameContents, {}).size(),
            1u);
}

// A double download pairs two regular files the tree knows as such: never a link with its own
// target, two names of one file, or two FIFOs (which are never opened, so nothing hangs).
TEST(DownloadsHygiene, OnlyTwoRegularFilesAreADoubleDownload) {
  struct Case {
    const char *name;
    std::function<void(const std::string &earlier, const std::string &copy)> make;
    bool paired;
  };
  const std::vector<Case> cases = {
      {"two files of the same bytes",
       [](const std::string &earlier, const std::string &copy) {
         bltest::writeFile(earlier, "same");
         bltest::writeFile(copy, "same");
       },
       true},
      {"a copy that is a link to the earlier file",
       [](const std::string &earlier, const std::string &copy) {
         bltest::writeFile(earlier, "same");
         // Opened by path, both names would lead to the same bytes. The pair must be rejected by
         // file type, not by content.
         ASSERT_EQ(::symlink(earlier.c_str(), copy.c_str()), 0);
       },
       false},
      {"an earlier file that is a link to the copy",
       [](const std::string &earlier, const std::string &copy) {
         bltest::writeFile(copy, "same");
         ASSERT_EQ(::symlink(copy.c_str(), earlier.c_str()), 0);
       },
       false},
      {"two names of one file",
       [](const std::string &earlier, const std::string &copy) {
         bltest::writeFile(earlier, "same");
         // Both names are regular files with equal content, so neither type nor bytes can tell
         // them apart from a real copy. Deleting one of them would free no space.
         ASSERT_EQ(::link(earlier.c_str(), copy.c_str()), 0);
       },
       false},
      {"two FIFOs",
       [](const std::string &earlier, const std::string &copy) {
         ASSERT_EQ(::mkfifo(earlier.c_str(), 0600), 0);
         ASSERT_EQ(::mkfifo(copy.c_str(), 0600), 0);
       },
       false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir d;
    c.make(d / "Report.pdf", d / "Report (1).pdf");
    const auto tree = DiskScanner::scan(d.path(), 2);
    ASSERT_TRUE(tree);
    const auto found = DownloadsHygiene::findings(*tree, 0, {}, DownloadsHygiene::sameContents, {});
    // This must be a fatal check, because found[0] is read next and would not exist in an empty
    // list.
    ASSERT_EQ(found.size(), c.paired ? 1u : 0u);
    if (c.paired) {
      EXPECT_EQ(tree->path(found[0].node), d / "Report (1).pdf");
      EXPECT_EQ(tree->path(found[0].original), d / "Report.pdf");
    }
  }
  // The content check itself never opens what is not a regular file, even given by path.
  TempDir d;
  ASSERT_EQ(::mkfifo((d / "a").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((d / "b").c_str(), 0600), 0);
  EXPECT_FALSE(DownloadsHygiene::sameContents(d / "a", d / "b"));
  // The link leads to a device that never ends, so reading it would not finish. Giving the same
  // path twice also shows that equal paths are no shortcut to true.
  ASSERT_EQ(::symlink("/dev/zero", (d / "zero").c_str()), 0);
  EXPECT_FALSE(DownloadsHygiene::sameContents(d / "zero", d / "zero"));
}

namespace {

// The keys are appended as they are, so callers must end each line with a line break themselves.
std::string desktopEntry(const std::string &keys) {
  return "[Desktop Entry]\nType=Application\n" + keys;
}

} // namespace

TEST(DownloadsHygiene, AnInstalledAppsOwnProgramIsNeverItsInstaller) {
  TempDir home;
  const std::string d = home / "Downloads";
  bltest::writeFile(d + "/Krita.AppImage", std::string(8000, 'k'));
  bltest::writeFile(d + "/krita-5.2.2-x86_64.AppImage", std::string(9000, 'k'));
  // Its desktop entry starts it through tool-link, so it is protected only if that link is
  // resolved to the path in Downloads.
  bltest::writeFile(d + "/Tool.AppImage", std::string(100, 't'));
  ::symlink((d + "/Tool.AppImage").c_str(), (home / "tool-link").c_str());
  bltest::writeFile(home / "applications/krita.desktop",
                    desktopEntry("Name=Krita\nExec=" + d + "/Krita.AppImage %U\n"));
  // The slash binds tighter than the plus signs, so the path is joined first and then placed into
  // the text.
  bltest::writeFile(home / "applications/tool.desktop",
                    desktopEntry("Name=Tool\nExec=" + home / "tool-link" + "\n"));
  AppLocations locations;
  locations.folders = {{home / "applications", AppFolderKind::desktop}};
  const auto programs = AppScanner::installedPrograms(locations);
  EXPECT_TRUE(programs.count(d + "/Krita.AppImage"));
  EXPECT_TRUE(programs.count(d + "/Tool.AppImage")) << "a program is known by its real path";

  const auto tree = DiskScanner::scan(home.path(), 2);
  const auto names = DownloadsHygiene::installedAppNames(locations);
  // By name all three AppImages match an installed app. The set of programs takes out the two that
  // entries start, which leaves the versioned Krita copy.
  const auto found = DownloadsHygiene::findings(*tree, *tree->find(d), names,
                                                DownloadsHygiene::sameContents, programs);
  EXPECT_EQ(describe(*tree, found),
            (std::vector<Seen>{{"krita-5.2.2-x86_64.AppImage", Kind::installedInstaller, "Krita"}}))
      << "the AppImage the app runs is the app; another copy is its installer";
}

TEST(DownloadsHygiene, InstalledAppNamesComeFromTheApplicationFolders) {
  TempDir root;
  const std::string user = root / "user", system = root / "system";
  bltest::writeFile(user + "/org.kde.krita.desktop",
                    desktopEntry("Name=Krita\nName[fr]=Krita FR\n"));
  // Entries marked NoDisplay are left out, and so are files without the desktop ending, such as
  // notes.txt.
  bltest::writeFile(user + "/hidden.desktop", desktopEntry("Name=Hidden\nNoDisplay=true\n"));
  bltest::writeFile(user + "/notes.txt", "not an entry");
  bltest::writeFile(system + "/firefox-esr.desktop", desktopEntry("Name=Firefox ESR\n"));
  bltest::writeFile(system + "/org.kde.krita.desktop", desktopEntry("Name=Krita (system)\n"));
  // An entry without a name falls back to its file name without the ending.
  bltest::writeFile(system + "/Nameless.desktop", desktopEntry(""));

  // Under this locale a lookup that honours translations would return Krita FR.
  setenv("LANG", "fr_FR.UTF-8", 1);
  EXPECT_EQ(DownloadsHygiene::appBundleNames(user), std::vector<std::string>{"Krita"})
      << "the unlocalized name, as downloads are named";
  unsetenv("LANG");
  auto names = DownloadsHygiene::appBundleNames(system);
  // Sorted so that the check does not depend on the order in which the folder is listed.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Firefox ESR", "Krita (system)", "Nameless"}));
  EXPECT_TRUE(DownloadsHygiene::appBundleNames(root / "missing").empty());

  AppLocations locations;
  // The user's folder stands first, and its entry hides the system one with the same file name.
  // That is why Krita (system), found above when the system folder was read alone, is missing
  // here.
  locations.folders = {{user, AppFolderKind::desktop}, {system, AppFolderKind::desktop}};
  names = DownloadsHygiene::installedAppNames(locations);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Firefox ESR", "Krita", "Nameless"}))
      << "the user's entry of an id stands for it";
}
