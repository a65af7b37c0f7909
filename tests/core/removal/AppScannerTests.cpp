/*
 * Checks how installed applications are listed from desktop entries, and what an uninstall may
 * then move to the trash. Most tests build a small machine in a temporary folder, write entries
 * and programs into it, and scan it through one set of locations. The scan gathers entries, lets
 * the first of an id win, and derives name, place, source and protection; running state and last
 * use are added on request. Other tests measure sizes in parallel, take Exec lines apart, and look
 * up icons and user folders.
 */
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "AppScanner.h"
#include "DiskScanner.h"
#include "Leftovers.h"
#include "Text.h"
#include "platform/DesktopEntry.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "support/AsNobody.h"
#include "support/TempDir.h"
#include "support/TestGuard.h"

using baylark::AppFolderKind;
using baylark::AppLocations;
using baylark::InstalledApp;
using baylark::RunningApps;
namespace AppScanner = baylark::AppScanner;
using bltest::TempDir;
using bltest::writeFile;

namespace {

// Gives the text of an application entry, so a test spells out only the keys it is about. Each key
// has to bring its own line end.
std::string entry(const std::string &keys) { return "[Desktop Entry]\nType=Application\n" + keys; }

// A machine in a temp folder: user and distribution entries, Flatpak and Snap exports,
// folders for apps' own files, and a fake /proc.
struct Machine {
  TempDir root;
  // A test may change these before it calls apps(), which passes them on afresh at each call.
  AppLocations locations;

  Machine() {
    locations.home = root / "home";
    // The order is a ranking: when two folders hold an entry of the same id, the one in the
    // earlier folder is listed. The user's folder comes first, so the user's own version wins over
    // the distribution's.
    locations.folders = {
        {root / "home/.local/share/applications", AppFolderKind::desktop},
        {root / "usr/local/share/applications", AppFolderKind::desktop},
        {root / "usr/share/applications", AppFolderKind::desktop},
        {root / "home/.local/share/flatpak/exports/share/applications", AppFolderKind::flatpak},
        {root / "snapd/desktop/applications", AppFolderKind::snap}};
    // An entry in the first of these, or a program in the second, marks an app as the
    // distribution's, and that protects it from an uninstall.
    locations.distributionFolders = {root / "usr/share/applications"};
    locations.distributionPrograms = {root / "usr/bin"};
    // For an app that comes from neither store, a program below one of these folders can give the
    // app a place of its own, such as opt/Tool. Otherwise its place is just its desktop entry.
    locations.ownAppFolders = {root / "home/Applications", root / "opt"};
    locations.snapRoot = root / "snap";
    locations.procRoot = root / "proc";
    locations.recentlyUsedFile = root / "home/.local/share/recently-used.xbel";
    // The folder is there from the start but empty, so a scan of it finds no process until a test
    // adds one.
    bltest::makeDirs(root / "proc");
  }
  std::string userEntry(const std::string &name) {
    return root / ("home/.local/share/applications/" + name);
  }
  std::string systemEntry(const std::string &name) {
    return root / ("usr/share/applications/" + name);
  }
  // The empty RunningApps is a given answer, so no processes are looked up. The test of the
  // running state passes nullopt instead, which makes the scan read procRoot.
  std::vector<InstalledApp> apps(bool withLastUsed = false) {
    return AppScanner::installedApps(locations, RunningApps{}, withLastUsed);
  }
  // The result points into the vector passed in, so that vector must live as long as the pointer
  // is used. Null means that no app has this id.
  const InstalledApp *find(const std::vector<InstalledApp> &apps, const std::string &id) {
    for (const auto &app : apps)
      if (app.bundleIdentifier == id)
        return &app;
    return nullptr;
  }
};

} // namespace

TEST(Apps, EntriesAreFoundOnceWithTheFirstIdWinning) {
  Machine m;
  writeFile(m.userEntry("org.example.Editor.desktop"), entry("Name=Mine\n"));
  writeFile(m.systemEntry("org.example.Editor.desktop"), entry("Name=Distribution's\n"));
  // The suffix counts in capitals too, and the id is the name without it: "Viewer".
  writeFile(m.systemEntry("Viewer.DESKTOP"), entry("Name=Viewer\n"));
  // The link in the user's folder, made below, leads to this file. That folder is read first, so
  // the entry is listed as "konsole-link" and this file does not appear again under an id of its
  // own.
  writeFile(m.systemEntry("kde/konsole.desktop"), entry("Name=Konsole\n"));
  // Two folders down is deeper than the search goes, so no id of it may show up.
  writeFile(m.systemEntry("deep/er/hidden.desktop"), entry("Name=Too deep\n"));
  writeFile(m.systemEntry(".dotted.desktop"), entry("Name=Dotted\n"));
  writeFile(m.systemEntry("readme.txt"), "not an entry");
  ::symlink(m.systemEntry("kde/konsole.desktop").c_str(),
            m.userEntry("konsole-link.desktop").c_str());

  const auto entries = AppScanner::desktopEntries(m.locations.folders);
  std::vector<std::string> ids;
  for (const auto &e : entries)
    ids.push_back(e.id);
  // Files of one folder come in no fixed order. The sort goes by bytes, which puts the capital V
  // before the small letters.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"Viewer", "konsole-link", "org.example.Editor"}))
      << "a link to an entry counts once, by its real path";
  const auto apps = m.apps();
  ASSERT_NE(m.find(apps, "org.example.Editor"), nullptr);
  EXPECT_EQ(m.find(apps, "org.example.Editor")->name, "Mine");
}

TEST(Apps, ReadingAnEntryGivesItsNamesPlaceSourceAndProtection) {
  Machine m;
  writeFile(m.root / "home/Applications/Frob-1.2.AppImage", "elf");
  ::chmod((m.root / "home/Applications/Frob-1.2.AppImage").c_str(), 0755);
  writeFile(m.root / "opt/Tool/bin/tool", "elf");
  // A file inside makes the app's folder exist; the expected place is that folder, not the
  // exported entry.
  writeFile(m.root / "home/.local/share/flatpak/app/org.gimp.GIMP/current/files", "x");
  bltest::makeDirs(m.root / "snap/spotify");
  writeFile(m.root / "home/.local/bin/baylark", "elf");

  struct Case {
    std::string file, content;
    InstalledApp
        expected; // url, name, fileName, bundleName, id, version, executable, source, protected
  };
  // Builds an expected app in one line. desktopEntry is not among the arguments, because the loop
  // fills it in from the case's file.
  const auto app = [](std::string url, std::string name, std::string fileName,
                      std::optional<std::string> bundleName, std::optional<std::string> id,
                      std::optional<std::string> version, std::optional<std::string> executable,
                      InstalledApp::Source source, bool isProtected) {
    InstalledApp a;
    a.url = url;
    a.name = name;
    a.fileName = fileName;
    a.bundleName = bundleName;
    a.bundleIdentifier = id;
    a.version = version;
    a.executableName = executable;
    a.source = source;
    a.isProtected = isProtected;
    return a;
  };
  using S = InstalledApp::Source;
  // The AppImage file itself is the app's place. Its file name loses only the last extension, so
  // Frob-1.2.AppImage gives "Frob-1.2", and the version " 1.2 " is trimmed to "1.2".
  const std::string appImage = m.root / "home/Applications/Frob-1.2.AppImage";
  // The program behind env and its two assignments is found for Tool, and its place is opt/Tool,
  // the folder directly below opt, not the deeper bin. GIMP's file name is cut like one with an
  // extension, so "org.gimp.GIMP" becomes "org.gimp"; its program comes from --command. A blank
  // Name, or a file without the entry group, falls back to the file name and leaves bundleName
  // unset.
  const std::vector<Case> cases = {
      {m.userEntry("frob.desktop"),
       entry("Name=Frob\nName[fr]=Frob FR\nX-AppImage-Version= 1.2 \nExec=\"" + appImage +
             "\" %U\n"),
       app(appImage, "Frob", "Frob-1.2", "Frob", "frob", "1.2", "Frob-1.2.AppImage", S::thirdParty,
           false)},
      {m.userEntry("tool.desktop"),
       entry("Name=  Tool  \nExec=env A=1 B=2 " + m.root / "opt/Tool/bin/tool --new\n"),
       app(m.root / "opt/Tool", "Tool", "Tool", "Tool", "tool", std::nullopt, "tool", S::thirdParty,
           false)},
      {m.systemEntry("org.gnome.Calculator.desktop"),
       entry("Name=Calculator\nExec=gnome-calculator\n"),
       app(m.systemEntry("org.gnome.Calculator.desktop"), "Calculator", "org.gnome.Calculator",
           "Calculator", "org.gnome.Calculator", std::nullopt, "gnome-calculator", S::apple, true)},
      {m.root / "home/.local/share/flatpak/exports/share/applications/org.gimp.GIMP.desktop",
       entry("Name=GIMP\nX-Flatpak=org.gimp.GIMP\nExec=/usr/bin/flatpak run --branch=stable "
             "--command=gimp-2.10 org.gimp.GIMP %U\n"),
       app(m.root / "home/.local/share/flatpak/app/org.gimp.GIMP", "GIMP", "org.gimp", "GIMP",
           "org.gimp.GIMP", std::nullopt, "gimp-2.10", S::appStore, true)},
      {m.root / "snapd/desktop/applications/spotify_spotify.desktop",
       entry("Name=Spotify\nX-SnapInstanceName=spotify\nExec=env BAMF_DESKTOP_FILE_HINT=x "
             "/snap/bin/spotify %U\n"),
       app(m.root / "snap/spotify", "Spotify", "spotify", "Spotify", "spotify_spotify",
           std::nullopt, "spotify", S::appStore, true)},
      {m.userEntry("blank.desktop"), entry("Name=   \n"),
       app(m.userEntry("blank.desktop"), "blank", "blank", std::nullopt, "blank", std::nullopt,
           std::nullopt, S::thirdParty, false)},
      {m.userEntry("no-group.desktop"), "just text\n",
       app(m.userEntry("no-group.desktop"), "no-group", "no-group", std::nullopt, "no-group",
           std::nullopt, std::nullopt, S::thirdParty, false)},
      {m.userEntry("app.baylark.mac.desktop"), entry("Name=Baylark\n"),
       app(m.userEntry("app.baylark.mac.desktop"), "Baylark", "app.baylark.mac", "Baylark",
           "app.baylark.mac", std::nullopt, std::nullopt, S::thirdParty, true)},
      {m.userEntry("app.baylark.Baylark.desktop"), entry("Name=Baylark\n"),
       app(m.userEntry("app.baylark.Baylark.desktop"), "Baylark", "app.baylark.Baylark", "Baylark",
           "app.baylark.Baylark", std::nullopt, std::nullopt, S::thirdParty, true)},
      {m.userEntry("ours.desktop"),
       entry("Name=Ours\nExec=" + m.root / "home/.local/bin/baylark\n"),
       app(m.userEntry("ours.desktop"), "Ours", "ours", "Ours", "ours", std::nullopt, "baylark",
           S::thirdParty, true)},
  };
  // Only this setting protects "ours.desktop", whose id is an ordinary one and whose program lies
  // in no distribution folder. The two app.baylark entries name no program and are protected by
  // their ids.
  m.locations.ownExecutable = m.root / "home/.local/bin/baylark";
  // No entry has a German name, so the plain Name is used here. The French run at the end then
  // shows that Name[fr] is picked when it fits.
  setenv("LANG", "de_DE.UTF-8", 1);
  // Everything is written before one common scan, so the cases need different ids and also show
  // that they do not disturb each other.
  for (const Case &c : cases)
    writeFile(c.file, c.content);
  const auto apps = m.apps();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    // Looked up by id, because the list is sorted by name and not in the order of the cases.
    const auto *found = m.find(apps, *c.expected.bundleIdentifier);
    ASSERT_NE(found, nullptr);
    InstalledApp expected = c.expected;
    expected.desktopEntry = c.file;
    EXPECT_EQ(*found, expected) << found->url << " | " << found->name << " | " << found->fileName;
  }

  // The language is taken from the environment at scan time, so the same files now give another
  // name.
  setenv("LANG", "fr_FR.UTF-8", 1);
  EXPECT_EQ(m.find(m.apps(), "frob")->name, "Frob FR");
  unsetenv("LANG");
}

TEST(Apps, EntriesThatAreNotShownApplicationsAreLeftOut) {
  Machine m;
  writeFile(m.userEntry("hidden.desktop"), entry("Name=H\nHidden=true\n"));
  writeFile(m.userEntry("nodisplay.desktop"), entry("Name=N\nNoDisplay=true\n"));
  writeFile(m.userEntry("link.desktop"),
            "[Desktop Entry]\nType=Link\nName=L\nURL=https://example.org\n");
  // The user's hidden entry must claim the id before it is left out. If hidden entries were
  // dropped first, this one would come into view although the user has masked it.
  writeFile(m.systemEntry("hidden.desktop"), entry("Name=Masked by the user's hidden entry\n"));
  EXPECT_TRUE(m.apps().empty());
}

TEST(Apps, AFolderTwoAppsShareIsNeitherAppsOwn) {
  Machine m;
  writeFile(m.root / "opt/google/chrome/chrome", "elf");
  writeFile(m.root / "opt/google/earth/earth", "elf");
  // The / operator binds tighter than +, so the path below root is joined first, and the line end
  // is simply part of its last piece.
  writeFile(m.userEntry("chrome.desktop"),
            entry("Name=Chrome\nExec=" + m.root / "opt/google/chrome/chrome\n"));
  writeFile(m.userEntry("earth.desktop"),
            entry("Name=Earth\nExec=" + m.root / "opt/google/earth/earth\n"));
  // Both programs lie in opt/google, the folder directly below opt. Removing it for one app would
  // take the other along, so each app is reduced to its own entry.
  for (const auto &app : m.apps())
    EXPECT_EQ(app.url, app.desktopEntry) << app.name;
}

TEST(Apps, ListIsSortedByNameIgnoringCaseWithDigitRunsByValue) {
  Machine m;
  // The five names cover digit runs (2 before 10), letter case ("app 2" beside "App 10"), two
  // names equal but for case, and an accented first letter, which is expected last.
  for (const auto &[id, name] : std::vector<std::pair<std::string, std::string>>{
           {"a", "Zed"}, {"b", "App 10"}, {"c", "app 2"}, {"d", "Écran"}, {"e", "zed"}})
    writeFile(m.userEntry(id + ".desktop"), entry("Name=" + name + "\n"));
  std::vector<std::string> names;
  for (const auto &app : m.apps())
    names.push_back(app.name);
  // Equal names keep the order in which their entries were found.
  const auto entries = AppScanner::desktopEntries(m.locations.folders);
  // "Zed" and "zed" compare as equal, so the order in which their entries were found decides. That
  // order depends on the file system, so the test asks the same search for it instead of assuming
  // one.
  const bool aFirst =
      std::find_if(entries.begin(), entries.end(), [](auto &e) { return e.id == "a"; }) <
      std::find_if(
          entries.begin(), entries.end(), [](auto &e) { return e.id == "e"; });
  EXPECT_EQ(names, (std::vector<std::string>{"app 2", "App 10", aFirst ? "Zed" : "zed",
                                             aFirst ? "zed" : "Zed", "Écran"}));
  EXPECT_LT(baylark::text::localizedStandardCompare("file2", "FILE10"), 0);
  // Neither letter case nor a leading zero makes a difference: 01 and 1 have the same value.
  EXPECT_EQ(baylark::text::localizedStandardCompare("a01", "A1"), 0);
}

TEST(Apps, RunningStateComesFromProc) {
  Machine m;
  writeFile(m.root / "opt/Tool/bin/tool", "elf");
  writeFile(m.root / "opt/Other/bin/other", "elf");
  // Exec names bin/other, but the process below runs this helper. Other still counts as running,
  // because a process inside the app's own folder is enough.
  writeFile(m.root / "opt/Other/lib/helper", "elf");
  writeFile(m.root / "bin/plain", "elf");
  writeFile(m.userEntry("tool.desktop"),
            entry("Name=Tool\nExec=" + m.root / "opt/Tool/bin/tool\n"));
  writeFile(m.userEntry("other.desktop"),
            entry("Name=Other\nExec=" + m.root / "opt/Other/bin/other\n"));
  writeFile(m.userEntry("plain.desktop"), entry("Name=Plain\nExec=" + m.root / "bin/plain\n"));
  writeFile(m.userEntry("idle.desktop"), entry("Name=Idle\nExec=/nonexistent/idle\n"));
  writeFile(m.root / "home/.local/share/flatpak/exports/share/applications/org.x.App.desktop",
            entry("Name=X\nX-Flatpak=org.x.App\n"));
  // A folder named by a number stands for a process, and its "exe" link for the program it runs,
  // as in the real /proc.
  bltest::makeDirs(m.root / "proc/101");
  ::symlink((m.root / "opt/Tool/bin/tool").c_str(), (m.root / "proc/101/exe").c_str());
  bltest::makeDirs(m.root / "proc/102");
  ::symlink((m.root / "opt/Other/lib/helper").c_str(), (m.root / "proc/102/exe").c_str());
  // Linux adds " (deleted)" to this link when the program file was removed or replaced while
  // running. The mark has to be cut off before the path is compared, or Plain would seem not to
  // run.
  bltest::makeDirs(m.root / "proc/103");
  ::symlink((m.root / "bin/plain (deleted)").c_str(), (m.root / "proc/103/exe").c_str());
  // This process has no "exe" link at all; the Flatpak file in its root folder is what names the
  // app. The name is put in small letters, so ORG.X.App is reported as org.x.app and still meets
  // the entry's org.x.App.
  writeFile(m.root / "proc/104/root/.flatpak-info", "[Application]\nname=ORG.X.App\nruntime=x\n");
  // "self" is not a number and so no process; it must be passed over.
  bltest::makeDirs(m.root / "proc/self");

  const auto running = AppScanner::runningApps(m.locations.procRoot);
  EXPECT_EQ(running.identifiers, std::set<std::string>{"org.x.app"});
  // nullopt means that no running state is known yet, so the scan reads it from procRoot by
  // itself.
  const auto apps = AppScanner::installedApps(m.locations, std::nullopt, false);
  std::map<std::string, bool> states;
  for (const auto &app : apps)
    states[app.name] = app.isRunning;
  EXPECT_EQ(states,
            (std::map<std::string, bool>{
                {"Tool", true}, {"Other", true}, {"Plain", true}, {"Idle", false}, {"X", true}}));
}

TEST(Apps, LastUseComesFromRecentlyUsedFiles) {
  Machine m;
  writeFile(m.userEntry("frob.desktop"), entry("Name=Frob\nExec=/usr/bin/frob %F\n"));
  writeFile(m.userEntry("quiet.desktop"), entry("Name=Quiet\nExec=/usr/bin/quiet\n"));
  // Two records lead to the same program: one by the bare name "frob", the other by the full path
  // under the foreign name "Other". The later of the two counts, so April wins over March. The
  // exec values hold quotes written as entities, which must be decoded and removed before the
  // program can be read.
  writeFile(m.locations.recentlyUsedFile, R"(<?xml version="1.0" encoding="UTF-8"?>
<xbel version="1.0" xmlns:bookmark="http://www.freedesktop.org/standards/desktop-bookmarks">
  <bookmark href="file:///a" added="2026-01-01T00:00:00Z" modified="2026-01-01T00:00:00Z" visited="2026-01-01T00:00:00Z">
    <info><metadata owner="http://freedesktop.org"><bookmark:applications>
      <bookmark:application name="frob" exec="&apos;frob %u&apos;" modified="2026-03-01T10:00:00.123456Z" count="2"/>
      <bookmark:application name="Other" exec="&apos;/usr/bin/frob %u&apos;" modified="2026-04-01T10:00:00Z" count="1"/>
    </bookmark:applications></metadata></info>
  </bookmark>
</xbel>)");
  const auto apps = m.apps(true);
  // Sorted by name, Frob comes before Quiet, which fixes the two indexes used here.
  EXPECT_EQ(apps[0].name, "Frob");
  EXPECT_EQ(apps[0].lastUsed, 1775037600) << "2026-04-01T10:00:00Z, the newest by program";
  EXPECT_FALSE(apps[1].lastUsed);
  EXPECT_FALSE(m.apps(false)[0].lastUsed);
}

// Sets a file's access time alone, as a start of the program would under relatime.
void setAccessed(const std::string &path, int64_t seconds) {
  // The first entry is the access time and the second the modification time, which UTIME_OMIT
  // leaves as it is.
  const timespec times[2] = {{static_cast<time_t>(seconds), 0}, {0, UTIME_OMIT}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

TEST(Apps, WithoutADesktopRecordLastUseIsTheProgramsLastStart) {
  Machine m;
  const int64_t march = 1772323200;    // 2026-03-01T00:00:00Z
  const int64_t november = 1762000000; // 2025-11-01, more than six months before May
  // Makes an executable file with the given access time and returns its full path, ready to follow
  // "Exec=".
  const auto program = [&](const std::string &relative, int64_t accessed) {
    const std::string path = m.root / relative;
    writeFile(path, "#!/bin/sh\n");
    ::chmod(path.c_str(), 0755);
    setAccessed(path, accessed);
    return path;
  };
  // The desktop's record wins over the program's access time.
  writeFile(m.userEntry("frob.desktop"),
            entry("Name=Frob\nExec=" + program("opt/Frob/frob", november) + " %F\n"));
  // The record says April while the program's access time says November, so the expected value can
  // only come from the record.
  writeFile(m.locations.recentlyUsedFile, R"(<?xml version="1.0" encoding="UTF-8"?>
<xbel version="1.0" xmlns:bookmark="http://www.freedesktop.org/standards/desktop-bookmarks">
  <bookmark href="file:///a" added="2026-01-01T00:00:00Z" modified="2026-01-01T00:00:00Z" visited="2026-01-01T00:00:00Z">
    <info><metadata owner="http://freedesktop.org"><bookmark:applications>
      <bookmark:application name="Frob" exec="&apos;frob %u&apos;" modified="2026-04-01T10:00:00Z" count="2"/>
    </bookmark:applications></metadata></info>
  </bookmark>
</xbel>)");
  writeFile(m.userEntry("old.desktop"),
            entry("Name=Old\nExec=" + program("opt/Old/bin/old", november) + "\n"));
  writeFile(m.systemEntry("fresh.desktop"),
            entry("Name=Fresh\nExec=" + program("usr/bin/fresh", march) + "\n"));
  // The program of an AppImage app is the image file itself, so that file's access time counts.
  writeFile(m.userEntry("Tool.AppImage.desktop"),
            entry("Name=Tool\nExec=" + program("home/Applications/Tool.AppImage", march) + "\n"));
  // One launcher behind two entries tells neither app's use; nor does a missing program.
  const std::string launcher = program("usr/bin/launcher", march);
  // The launcher's access time is March, the same as that of Fresh, so the missing value for One
  // and Two comes from the sharing and not from a missing time.
  writeFile(m.systemEntry("one.desktop"), entry("Name=One\nExec=" + launcher + " one\n"));
  writeFile(m.systemEntry("two.desktop"), entry("Name=Two\nExec=" + launcher + " two\n"));
  writeFile(m.userEntry("gone.desktop"), entry("Name=Gone\nExec=" + m.root / "opt/gone\n"));
  // The Flatpak entry starts the launcher too, and its app must not take over the launcher's time
  // either.
  writeFile(m.root / "home/.local/share/flatpak/exports/share/applications/org.x.App.desktop",
            entry("Name=X\nX-Flatpak=org.x.App\nExec=" + launcher + " run org.x.App\n"));

  const struct {
    const char *name;
    std::optional<int64_t> lastUsed;
  } cases[] = {{"Frob", 1775037600},   {"Old", november},     {"Fresh", march},
               {"Tool", march},        {"One", std::nullopt}, {"Two", std::nullopt},
               {"Gone", std::nullopt}, {"X", std::nullopt}};
  const std::vector<InstalledApp> apps = m.apps(true);
  for (const auto &c : cases) {
    // A structured lookup by name is needed here, because the list holds all eight apps in sorted
    // order.
    const auto app = std::find_if(apps.begin(), apps.end(),
                                  [&](const InstalledApp &a) { return a.name == c.name; });
    ASSERT_NE(app, apps.end()) << c.name;
    EXPECT_EQ(app->lastUsed, c.lastUsed) << c.name;
  }
  // Without last use asked for, nothing is read.
  for (const InstalledApp &app : m.apps(false))
    EXPECT_FALSE(app.lastUsed) << app.name;
}

TEST(Apps, SizesAreMeasuredInOrderWithBoundedParallelism) {
  // With nothing to measure the call has to return at once with an empty list.
  EXPECT_TRUE(AppScanner::measureSizes({}, 4).empty());
  TempDir dir;
  std::vector<InstalledApp> apps;
  for (int i = 0; i < 6; ++i) {
    InstalledApp app;
    app.url = dir / ("app" + std::to_string(i));
    // The sizes grow with the index, from 5000 bytes for app0 to 30000 for app5, so a result put
    // in the wrong place would show.
    writeFile(app.url + "/payload", std::string(static_cast<size_t>(5000 * (i + 1)), 'x'));
    app.name = "App " + std::to_string(i);
    apps.push_back(app);
  }
  for (const int concurrency : {0, 1, 4}) {
    SCOPED_TRACE(concurrency);
    // A parallelism of 0 would measure nothing, so it has to work like 1.
    const int limit = std::max(concurrency, 1);
    std::mutex lock;
    std::condition_variable changed;
    std::map<std::string, std::optional<uint64_t>> reported;
    int active = 0, peak = 0;
    bool reachedLimit = false;
    const auto sized = AppScanner::measureSizes(
        apps, concurrency, [&](const std::string &path, const std::optional<uint64_t> &bytes) {
          // Several measuring threads may be in here at once, so the lock guards the map and the
          // counters. Waiting on the condition releases it, which is what lets the next thread
          // come in and be counted.
          std::unique_lock guard(lock);
          reported[path] = bytes;
          // active is the number of callbacks inside at this moment, and peak the highest number
          // seen. One measurement beyond the limit would push peak over it and fail the check
          // below.
          peak = std::max(peak, ++active);
          // Once true, this stays true. With six apps and a limit of 4, the last two no longer
          // find a full group, and without this memory they would wait until the deadline.
          reachedLimit = reachedLimit || active == limit;
          changed.notify_all();
          // Each early measurement waits for the others, so the peak shows how many ran at
          // once; the deadline only keeps a broken build from hanging.
          changed.wait_for(guard, std::chrono::seconds(20), [&] { return reachedLimit; });
          --active;
        });
    EXPECT_EQ(peak, limit) << "measured at once";
    ASSERT_EQ(sized.size(), apps.size());
    for (size_t i = 0; i < apps.size(); ++i) {
      // Results keep the order of the input, whatever order the threads finished in.
      EXPECT_EQ(sized[i].url, apps[i].url);
      ASSERT_TRUE(sized[i].bytes);
      // The same folder measured once more on its own must give the same number as the parallel
      // run.
      EXPECT_EQ(*sized[i].bytes, baylark::allocatedBytesAtPath(apps[i].url));
      EXPECT_GE(*sized[i].bytes, 5000u * (i + 1));
      EXPECT_EQ(reported[apps[i].url], *sized[i].bytes);
    }
  }
}

TEST(Apps, ExecProgramUndoesQuotingAndSkipsEnvAndFlatpak) {
  // The answer is the program that does the work: env and its assignments are skipped, and
  // "flatpak run" gives way to the value of --command. Without --command, or with nothing behind
  // the assignments, there is no program to name. Inside quotes a space belongs to the path, and a
  // backslash before a quote makes it part of the name.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"/usr/bin/foo %U", "/usr/bin/foo"},
      {"env FOO=1 BAR=2 /usr/bin/foo --x", "/usr/bin/foo"},
      {"\"/opt/My App/run\" --x", "/opt/My App/run"},
      {"\"/opt/q\\\"uote/run\"", "/opt/q\"uote/run"},
      {"/usr/bin/flatpak run --branch=stable --command=gimp org.gimp.GIMP", "gimp"},
      {"flatpak run org.x.Y", std::nullopt},
      {"", std::nullopt},
      {"env A=1", std::nullopt},
  };
  for (const auto &[exec, program] : cases)
    EXPECT_EQ(baylark::execProgram(exec), program) << exec;
}

TEST(Apps, AKeysValueIsTrimmedAndABlankOneIsAbsent) {
  const baylark::DesktopEntryKeys keys = {{"Name", "  Frob \t"}, {"Comment", " \t "}};
  EXPECT_EQ(baylark::trimmedValue(keys, "Name"), "Frob");
  // A value of white space only and a missing key give the same answer, so a caller needs just one
  // check for both.
  EXPECT_EQ(baylark::trimmedValue(keys, "Comment"), std::nullopt);
  EXPECT_EQ(baylark::trimmedValue(keys, "Icon"), std::nullopt);
}

TEST(Apps, SourcesHaveRawValuesAndLabels) {
  // Going to the raw value and back must return the same source, which also rules out two sources
  // sharing one raw value.
  for (const auto source : InstalledApp::allSources())
    EXPECT_EQ(InstalledApp::sourceFromRawValue(InstalledApp::rawValue(source)), source);
  // A text that is no raw value gives an empty result and not some default source.
  EXPECT_FALSE(InstalledApp::sourceFromRawValue("store"));
  EXPECT_EQ(InstalledApp::label(InstalledApp::Source::thirdParty).values.at("fr"),
            "Autres développeurs");
}

TEST(Apps, DefaultFoldersFollowTheXdgDataFolders) {
  // The middle part is no absolute path and must be dropped, while /a and /b keep their order.
  setenv("XDG_DATA_DIRS", "/a:relative:/b", 1);
  const auto folders = baylark::applicationFolders();
  const auto folderPaths = baylark::applicationFolderPaths();
  // The variable belongs to the whole process, so it is cleared as soon as both answers are in,
  // before anything is checked.
  unsetenv("XDG_DATA_DIRS");
  std::vector<std::string> paths;
  for (const auto &folder : folders)
    paths.push_back(folder.path);
  // Relies on XDG_DATA_HOME being set for the whole test run.
  const std::string data = std::getenv("XDG_DATA_HOME");
  // The user's data folder comes before the system's, and the stores' export folders come last.
  // This order decides which entry wins when two have the same id.
  EXPECT_EQ(paths,
            (std::vector<std::string>{data + "/applications", "/a/applications", "/b/applications",
                                      data + "/flatpak/exports/share/applications",
                                      "/var/lib/flatpak/exports/share/applications",
                                      "/var/lib/snapd/desktop/applications"}));
  EXPECT_EQ(folderPaths, paths);
  EXPECT_EQ(folders[3].kind, AppFolderKind::flatpak);
  EXPECT_EQ(folders[5].kind, AppFolderKind::snap);
}

TEST(Apps, AnEntrysIconIsAFileOrANameFoundInTheFallbackThemeAndNeverADeviceOrAHugeFile) {
  TempDir dir;
  const std::string share = dir / "share";
  // Together with the data home read next, this folder is where icon names are looked up, so the
  // icons of the real system do not decide the result.
  setenv("XDG_DATA_DIRS", share.c_str(), 1);
  const std::string data = std::getenv("XDG_DATA_HOME");
  writeFile(share + "/icons/hicolor/256x256/apps/big.png", "png");
  writeFile(share + "/icons/hicolor/48x48/apps/both.png", "png");
  writeFile(share + "/icons/hicolor/scalable/apps/both.svg", "svg");
  writeFile(share + "/icons/hicolor/scalable/apps/vector.svg", "svg");
  writeFile(data + "/icons/hicolor/48x48/apps/mine.png", "png");
  writeFile(share + "/pixmaps/old.xpm", "xpm");
  writeFile(dir / "own.png", "png");
  // Opening a FIFO to read can block until a writer appears, and /dev/zero never ends. What kind
  // of file it is therefore has to be known before anything is read.
  ASSERT_EQ(::mkfifo((dir / "pipe.png").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/zero", (dir / "zero.png").c_str()), 0);
  writeFile(dir / "huge.png", "");
  // truncate sets the length to 5 << 20 = 5242880 bytes without writing them, so the file is
  // refused for its size and not for its content.
  ASSERT_EQ(::truncate((dir / "huge.png").c_str(), 5 << 20), 0);
  ::mkdir((dir / "folder.png").c_str(), 0700);
  struct Case {
    std::string icon;
    std::optional<std::string> file;
  };
  // An absolute path is taken as a file, after white space around it is trimmed. Any other value
  // is a bare name: one with a slash is refused, since "../pixmaps/old" could otherwise climb out
  // of the theme and reach old.xpm.
  const std::vector<Case> cases = {
      {"both", share + "/icons/hicolor/48x48/apps/both.png"}, // the size near 48 first
      {"big", share + "/icons/hicolor/256x256/apps/big.png"},
      {"vector", share + "/icons/hicolor/scalable/apps/vector.svg"},
      {"mine", data + "/icons/hicolor/48x48/apps/mine.png"},
      {"old", share + "/pixmaps/old.xpm"},
      {dir / "own.png", dir / "own.png"},
      {"  " + dir / "own.png" + " ", dir / "own.png"},
      {"absent", std::nullopt},
      {"", std::nullopt},
      {"../pixmaps/old", std::nullopt},
      {"hicolor/48x48/apps/mine", std::nullopt},
      {"..", std::nullopt},
      {dir / "pipe.png", std::nullopt},
      {dir / "zero.png", std::nullopt},
      {dir / "huge.png", std::nullopt},
      {dir / "folder.png", std::nullopt},
  };
  for (const Case &c : cases)
    EXPECT_EQ(baylark::iconFile({{"Icon", c.icon}}), c.file) << c.icon;
  // An entry without an Icon key is treated like one whose icon cannot be found.
  EXPECT_EQ(baylark::iconFile({}), std::nullopt);
  unsetenv("XDG_DATA_DIRS");
}

TEST(Apps, AnAppWhoseSizeCannotBeMeasuredHasNoSize) {
  TempDir dir;
  InstalledApp gone;
  // This folder is never made, so measuring it fails. The app must stay in the results and still
  // be reported, only without a size.
  gone.url = dir / "gone";
  InstalledApp here;
  here.url = dir / "here";
  writeFile(here.url + "/payload", "x");
  std::mutex lock;
  std::map<std::string, std::optional<uint64_t>> reported;
  const auto sized = AppScanner::measureSizes(
      {gone, here}, 2, [&](const std::string &path, const std::optional<uint64_t> &bytes) {
        // Two measurements may report at the same time, and a map must not be changed by both at
        // once.
        std::lock_guard guard(lock);
        reported[path] = bytes;
      });
  EXPECT_EQ(sized[0].bytes, std::nullopt) << "unknown, never 0 bytes";
  EXPECT_EQ(reported.at(gone.url), std::nullopt);
  EXPECT_TRUE(sized[1].bytes);
  // What the callback reported and what the call returned must be the same size.
  EXPECT_EQ(reported.at(here.url), sized[1].bytes);
}

TEST(Apps, AnEntryThatCannotBeReadIsSkipped) {
  Machine m;
  ::chmod(m.root.path().c_str(), 0755);
  writeFile(m.userEntry("open.desktop"), entry("Name=Open\n"));
  writeFile(m.userEntry("closed.desktop"), entry("Name=Closed\nNoDisplay=true\n"));
  writeFile(m.userEntry("closed-app.desktop"), entry("Name=Closed App\n"));
  // Nobody must be able to pass through each folder on the way; otherwise the whole scan would
  // come back empty, and not just the two closed files be skipped.
  for (const char *folder : {"home", "home/.local", "home/.local/share",
                             "home/.local/share/applications", "usr", "usr/share", "proc"})
    ::chmod((m.root / folder).c_str(), 0755);
  ::chmod(m.userEntry("open.desktop").c_str(), 0644);
  ::chmod(m.userEntry("closed.desktop").c_str(), 0600);
  ::chmod(m.userEntry("closed-app.desktop").c_str(), 0600);
  // Root can read a file whatever its mode, so the scan itself has to run as nobody. Only the yes
  // or no comes back, and the names are therefore compared inside.
  const auto answer = bltest::asNobody([&] {
    const auto apps = m.apps();
    return apps.size() == 1 && apps[0].name == "Open";
  });
  if (!answer)
    GTEST_SKIP() << "needs root to drop to the user nobody";
  EXPECT_TRUE(*answer) << "an entry nobody can read could be hidden or no app at all";
  // This scan runs as root again and can read all three files. Open and Closed App make two, and
  // Closed is left out by its NoDisplay key.
  EXPECT_EQ(m.apps().size(), 2u) << "readable, the hidden one is still left out";
}

TEST(Apps, AnyEntryOfTheIdOrTheProgramFromTheDistributionOrAStoreProtectsTheApp) {
  Machine m;
  writeFile(m.root / "usr/bin/editor", "elf");
  ::chmod((m.root / "usr/bin/editor").c_str(), 0755);
  // The link made here leads from the user's folder to the distribution's editor. Only following
  // it shows where the program comes from, as the case "linked-editor" needs.
  bltest::makeDirs(m.root / "home/.local/bin");
  ::symlink((m.root / "usr/bin/editor").c_str(), (m.root / "home/.local/bin/ed").c_str());
  writeFile(m.root / "home/.local/share/flatpak/exports/bin/org.x.Viewer", "#!/bin/sh");
  writeFile(m.root / "snap/bin/spotify", "elf");
  writeFile(m.root / "home/Applications/Frob/frob", "elf");
  const std::string flatpakExports =
      m.root / "home/.local/share/flatpak/exports/share/applications";
  struct Case {
    std::string id;
    std::vector<std::pair<std::string, std::string>> files; // path, content
    InstalledApp::Source source;
    bool isProtected;
  };
  using S = InstalledApp::Source;
  // The first three cases have a second entry of the same id in a folder of the distribution or a
  // store. The next two run a program of the distribution, directly or through a link, and the two
  // after that a program exported by Flatpak or Snap. Frob has none of these signs and stays
  // removable.
  const std::vector<Case> cases = {
      {"org.gnome.Maps",
       {{m.userEntry("org.gnome.Maps.desktop"), entry("Name=My Maps\nExec=gnome-maps\n")},
        {m.systemEntry("org.gnome.Maps.desktop"), entry("Name=Maps\nExec=gnome-maps\n")}},
       S::apple,
       true},
      {"org.gimp.GIMP",
       {{m.userEntry("org.gimp.GIMP.desktop"),
         entry("Name=GIMP\nExec=/usr/bin/flatpak run org.gimp.GIMP\n")},
        {flatpakExports + "/org.gimp.GIMP.desktop", entry("Name=GIMP\nX-Flatpak=org.gimp.GIMP\n")}},
       S::appStore,
       true},
      {"spotify_spotify",
       {{m.userEntry("spotify_spotify.desktop"), entry("Name=Spotify\nExec=/nowhere/spotify\n")},
        {m.root / "snapd/desktop/applications/spotify_spotify.desktop",
         entry("Name=Spotify\nX-SnapInstanceName=spotify\n")}},
       S::appStore,
       true},
      {"my-editor",
       {{m.userEntry("my-editor.desktop"),
         entry("Name=Editor\nExec=" + m.root / "usr/bin/editor\n")}},
       S::apple,
       true},
      {"linked-editor",
       {{m.userEntry("linked-editor.desktop"),
         entry("Name=Linked\nExec=" + m.root / "home/.local/bin/ed %F\n")}},
       S::apple,
       true},
      {"viewer",
       {{m.userEntry("viewer.desktop"),
         entry("Name=Viewer\nExec=" +
               m.root / "home/.local/share/flatpak/exports/bin/org.x.Viewer\n")}},
       S::appStore,
       true},
      {"spotify-launcher",
       {{m.userEntry("spotify-launcher.desktop"),
         entry("Name=Spotify Launcher\nExec=" + m.root / "snap/bin/spotify\n")}},
       S::appStore,
       true},
      {"frob",
       {{m.userEntry("frob.desktop"),
         entry("Name=Frob\nExec=" + m.root / "home/Applications/Frob/frob\n")}},
       S::thirdParty,
       false},
  };
  // All files go in before the scan, because an app's protection can depend on a second entry that
  // is not the one listed.
  for (const Case &c : cases)
    for (const auto &[path, content] : c.files)
      writeFile(path, content);
  const auto apps = m.apps();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    const InstalledApp *app = m.find(apps, c.id);
    ASSERT_NE(app, nullptr);
    // The first file of each case is the user's entry. The other signs change source and
    // protection, but not which entry stands for the app.
    EXPECT_EQ(app->desktopEntry, c.files[0].first) << "the user's entry is the one listed";
    EXPECT_EQ(app->source, c.source);
    EXPECT_EQ(app->isProtected, c.isProtected);
    // The second part of the plan is empty, so only the app itself could give items for the trash.
    // For a protected app there must be none.
    const baylark::UninstallPlan plan{*app, {}};
    EXPECT_EQ(plan.trashItems(bltest::removalGuard()).empty(), c.isProtected)
        << "an uninstall never touches it";
  }
}

TEST(Apps, AnOwnFolderIsNeverASharedFolderNorOneHoldingAnotherAppsProgram) {
  Machine m;
  m.locations.ownAppFolders.push_back(m.root / "home/.local/opt");
  struct Case {
    std::string id, program; // relative to the machine's root
    std::string url;         // relative; empty for the app's own entry
  };
  // Normally the folder directly below an own app folder is the app's place: opt/Tool for
  // opt/Tool/bin/tool. The names bin, lib and share are refused there, since programs of many apps
  // meet in them. Suite is refused because the helper's AppImage lies inside and would go with it,
  // while the helper keeps its single file as its place.
  const std::vector<Case> cases = {
      {"mytool", "home/.local/opt/bin/mytool", ""},
      {"libtool", "opt/lib/libtool/run", ""},
      {"sharetool", "opt/share/tool/run", ""},
      {"suite", "opt/Suite/suite", ""}, // holds the helper's AppImage
      {"helper", "opt/Suite/addons/Helper.AppImage", "opt/Suite/addons/Helper.AppImage"},
      {"tool", "opt/Tool/bin/tool", "opt/Tool"},
      {"other", "home/.local/opt/Other/other", "home/.local/opt/Other"},
  };
  // The entries must all be there before the scan: Suite loses its folder only because the
  // helper's entry is known too.
  for (const Case &c : cases) {
    writeFile(m.root / c.program, "elf");
    ::chmod((m.root / c.program).c_str(), 0755);
    writeFile(m.userEntry(c.id + ".desktop"),
              entry("Name=" + c.id + "\nExec=" + m.root / c.program + "\n"));
  }
  const auto apps = m.apps();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    const InstalledApp *app = m.find(apps, c.id);
    ASSERT_NE(app, nullptr);
    // A refused folder leaves the app with its desktop entry as its place.
    EXPECT_EQ(app->url, c.url.empty() ? app->desktopEntry : m.root / c.url);
  }
}

TEST(Apps, FlatpakExportsAreLinksIntoTheAppsFiles) {
  Machine m;
  // The exported entry is a link to this file, which lies outside the folders that are searched.
  // That the app comes from Flatpak must follow from where the link stands, not from where it
  // leads.
  const std::string app = m.root / "home/.local/share/flatpak/app/org.x.Linked/current/active/"
                                   "export/share/applications/org.x.Linked.desktop";
  writeFile(app, entry("Name=Linked\nX-Flatpak=org.x.Linked\n"));
  const std::string exports = m.root / "home/.local/share/flatpak/exports/share/applications";
  bltest::makeDirs(exports);
  ASSERT_EQ(::symlink(app.c_str(), (exports + "/org.x.Linked.desktop").c_str()), 0);
  const auto apps = m.apps();
  ASSERT_EQ(apps.size(), 1u);
  EXPECT_EQ(apps[0].name, "Linked");
  EXPECT_TRUE(apps[0].isProtected);
}

TEST(Apps, AnOwnFolderLiesBelowTheOwnAppFolderAsWrittenAndNeverHoldsTheUsersFiles) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> links; // link, target (relative)
    std::string userDirs;                                   // user-dirs.dirs, "" for none
    std::string program;                                    // relative to the machine's root
    std::string ownFolder; // relative; empty when the app is only its entry
  };
  // A relative link target starts at the link's folder, so "." is home and "../Documents" seen
  // from home/.local is home/Documents. If only resolved paths were compared, Downloads would look
  // like an app's folder inside Applications. The thesis folder looks like one as written, but
  // really lies in the user's documents. The next two cases name or hold a folder from
  // user-dirs.dirs, and only the last may give up its folder.
  const std::vector<Case> cases = {
      {"~/Applications is a link to home",
       {{"home/Applications", "."}},
       "",
       "home/Downloads/helper.run",
       ""},
      {"~/.local/opt is a link to ~/Documents",
       {{"home/.local/opt", "../Documents"}},
       "",
       "home/.local/opt/thesis/run",
       ""},
      {"an own folder that is the user's Music folder",
       {},
       "XDG_MUSIC_DIR=\"$HOME/Applications/Music\"\n",
       "home/Applications/Music/player",
       ""},
      {"an own folder that holds the user's Videos folder",
       {},
       "XDG_VIDEOS_DIR=\"$HOME/Applications/Studio/Videos\"\n",
       "home/Applications/Studio/studio",
       ""},
      {"a plain own folder",
       {},
       "XDG_MUSIC_DIR=\"$HOME/Music\"\n",
       "home/Applications/Frob/frob",
       "home/Applications/Frob"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a machine of its own, because links and user folders of one case would change
    // the next.
    Machine m;
    m.locations.ownAppFolders.push_back(m.root / "home/.local/opt");
    for (const char *folder : {"home/Documents", "home/Downloads", "home/Music"})
      bltest::makeDirs(m.root / folder);
    for (const auto &[link, target] : c.links) {
      // Only the parent is made: symlink fails if something already stands at the link's own path.
      bltest::makeDirs(baylark::parentFolder(m.root / link));
      ASSERT_EQ(::symlink(target.c_str(), (m.root / link).c_str()), 0);
    }
    if (!c.userDirs.empty())
      writeFile(m.root / "home/.config/user-dirs.dirs", c.userDirs);
    // Read only now, when user-dirs.dirs is in place. Cases without that file get the usual
    // folders, Documents and Downloads among them.
    m.locations.userFolders =
        baylark::paths::xdgUserFolders(m.locations.home, m.root / "home/.config");
    // Written after the links, so the program given as home/.local/opt/thesis/run really lands in
    // Documents/thesis.
    writeFile(m.root / c.program, "elf");
    ::chmod((m.root / c.program).c_str(), 0755);
    writeFile(m.userEntry("tool.desktop"), entry("Name=Tool\nExec=" + m.root / c.program + "\n"));

    const auto apps = m.apps();
    const InstalledApp *app = m.find(apps, "tool");
    ASSERT_NE(app, nullptr);
    const baylark::UninstallPlan plan{*app, {}};
    // The user's entry goes to the trash in each case. An own folder, if there is one, comes
    // before it in the list.
    const std::vector<std::string> expected =
        c.ownFolder.empty()
            ? std::vector<std::string>{m.userEntry("tool.desktop")}
            : std::vector<std::string>{m.root / c.ownFolder, m.userEntry("tool.desktop")};
    EXPECT_EQ(plan.trashPaths(bltest::removalGuard()), expected);
  }
}

TEST(Apps, UserFoldersComeFromUserDirsWithTheUsualPlacesForTheRest) {
  TempDir root;
  const std::string home = root / "home";
  // A value that is just the home folder turns that folder off, so Music is missing from the
  // result and not replaced by the usual place. The download folder loses its trailing slash, and
  // the escaped quotes in the projects line become plain ones. Documents, Pictures, Public and
  // Templates have no line and come from the usual places.
  writeFile(root / "config/user-dirs.dirs", "# written by xdg-user-dirs-update\n"
                                            "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                                            "XDG_DOWNLOAD_DIR=\"/srv/shared downloads/\"\n"
                                            "XDG_MUSIC_DIR=\"$HOME/\"\n"
                                            "XDG_PROJECTS_DIR=\"$HOME/Projects \\\"new\\\"\"\n"
                                            "XDG_VIDEOS_DIR=relative/videos\n");
  std::vector<std::string> folders = baylark::paths::xdgUserFolders(home, root / "config");
  std::sort(folders.begin(), folders.end());
  const std::vector<std::string> expected = {"/srv/shared downloads", home + "/Documents",
                                             home + "/Pictures",      home + "/Projects \"new\"",
                                             home + "/Public",        home + "/Schreibtisch",
                                             home + "/Templates",     home + "/Videos"};
  EXPECT_EQ(folders, expected); // Music is turned off; a Videos line that is no path is ignored
}

// An entry whose program is gone from where "Exec" names it was left behind by a removed app:
// the app is that entry. A bare program name not on PATH, or a program that still stands, is
// no sign of it.
TEST(Apps, AnEntryWhoseProgramIsGoneIsWhatARemovedAppLeftBehind) {
  Machine m;
  // Only this program is really made; the programs named by the other two entries do not exist.
  writeFile(m.root / "home/.local/opt/zed/bin/zed", "#!/bin/sh\n");
  ::chmod((m.root / "home/.local/opt/zed/bin/zed").c_str(), 0755);
  m.locations.ownAppFolders.push_back(m.root / "home/.local/opt");
  writeFile(m.userEntry("dev.zed.Zed.desktop"),
            entry("Name=Zed\nExec=" + m.root / "home/.local/opt/zed/bin/zed" +
                  " %U\nStartupWMClass=dev.zed.Zed\n"));
  writeFile(m.userEntry("org.example.Gone.desktop"),
            entry("Name=Gone\nExec=" + m.root / "home/.local/opt/gone/bin/gone" + " %U\n"));
  // A bare name is searched on PATH, and a failed search does not prove that the program was
  // removed. The app is therefore not marked as missing its program.
  writeFile(m.userEntry("org.example.Elsewhere.desktop"),
            entry("Name=Elsewhere\nExec=no-such-program-on-path-here %U\n"));
  const auto apps = m.apps();
  struct Row {
    const char *id;
    std::string url;
    bool missing;
    std::optional<std::string> windowClass;
  };
  for (const Row &row :
       {Row{"dev.zed.Zed", m.root / "home/.local/opt/zed", false, "dev.zed.Zed"},
        Row{"org.example.Gone", m.userEntry("org.example.Gone.desktop"), true, std::nullopt},
        Row{"org.example.Elsewhere", m.userEntry("org.example.Elsewhere.desktop"), false,
            std::nullopt}}) {
    SCOPED_TRACE(row.id);
    const InstalledApp *app = m.find(apps, row.id);
    ASSERT_NE(app, nullptr);
    // A path that exists is compared in its resolved form, in case the temporary folder itself
    // lies behind a link.
    EXPECT_EQ(app->url, baylark::realPath(row.url).value_or(row.url));
    EXPECT_EQ(app->programMissing, row.missing);
    // Taken from StartupWMClass, which only the first entry has; without that key the value stays
    // empty.
    EXPECT_EQ(app->windowClass, row.windowClass);
    // None of the three is protected, so an entry left behind can still be removed.
    EXPECT_FALSE(app->isProtected);
  }
}
