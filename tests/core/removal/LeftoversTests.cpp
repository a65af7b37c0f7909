/*
 * Checks how the files an app leaves behind are found, listed and turned into an uninstall plan.
 * The first tests give the matching helpers plain strings; later ones fill a fixture home, run the
 * search on it and compare paths, kinds and admin flags. Home ties these together: its search
 * points into the same temp folder that its writing helpers fill. Installed ids, exclusions and
 * other search settings have to be in place before find is called. Plans are built from found or
 * handwritten leftovers, and one test carries a plan through the journal into the Trash and back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "DiskScanner.h"
#include "Leftovers.h"
#include "OperationJournal.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "support/AsNobody.h"
#include "support/LookedEntries.h"
#include "support/TempDir.h"
#include "support/TestGuard.h"

using baylark::InstalledApp;
using baylark::Leftover;
using baylark::LeftoverSearch;
using baylark::OperationJournal;
using baylark::UninstallPlan;
namespace Leftovers = baylark::Leftovers;
using bltest::TempDir;
using bltest::writeFile;
using Kind = Leftover::Kind;

namespace {

// The name also becomes the file name, so it is copied twice and not moved. Size, desktop entry,
// bundle name and window class keep their defaults; a test that depends on one of them sets it
// afterwards.
InstalledApp makeApp(std::string url, std::string name, std::optional<std::string> id,
                     std::optional<std::string> executable = std::nullopt) {
  InstalledApp app;
  app.url = std::move(url);
  app.name = name;
  app.fileName = name;
  app.bundleIdentifier = std::move(id);
  app.executableName = std::move(executable);
  return app;
}

// A fixture home, a system configuration folder and a crash folder in one temp folder.
struct Home {
  TempDir root;
  LeftoverSearch search;
  // Only these three places are redirected here. A test that needs another config folder, user
  // folders, exclusions or installed ids sets them on search itself.
  Home() {
    search.home = root / "home";
    search.systemConfig = root / "etc/xdg";
    search.crashReports = root / "var/crash";
  }
  std::string put(const std::string &relative, size_t size = 10) {
    writeFile(root / relative, std::string(size, 'x'));
    return root / relative;
  }
  std::string folder(const std::string &relative) {
    bltest::makeDirs(root / relative);
    return root / relative;
  }
  // Paths are cut to the part below the root, the + 1 dropping the slash: with a root of /tmp/t,
  // /tmp/t/home/.cache/a becomes home/.cache/a. The map sorts by path and merges duplicates, so
  // tests of the order in which leftovers are listed call Leftovers::find directly.
  std::map<std::string, std::pair<Kind, bool>> found(const InstalledApp &app) {
    std::map<std::string, std::pair<Kind, bool>> result;
    for (const Leftover &leftover : Leftovers::find(app, search))
      result[leftover.path.substr(root.path().size() + 1)] = {leftover.kind,
                                                              leftover.requiresAdmin};
    return result;
  }
};

} // namespace

TEST(Leftovers, DistinctiveTokensAndNameTokens) {
  // Pins the size of the list, so that a word added or lost by accident shows up here.
  EXPECT_EQ(Leftovers::stopWords().size(), 108u);
  // A token needs four characters after trimming: Frob passes and Fro does not. Characters are
  // counted as a reader sees them, so e with a combining accent, then a and b, is three although
  // it takes five bytes. A slash rules out a/bc in spite of its length, and stop words are refused
  // in any case.
  const std::vector<std::pair<std::string, bool>> tokens = {{"Frob", true},
                                                            {"Fro", false},
                                                            {"Installer", false},
                                                            {"UPDATE", false},
                                                            {"Desktop App", false},
                                                            {"  Frob  ", true},
                                                            {"a/bc", false},
                                                            {"....", true},
                                                            {"Ünïç", true},
                                                            {"e\xCC\x81"
                                                             "ab",
                                                             false},
                                                            {"..", false},
                                                            {"", false}};
  for (const auto &[text, expected] : tokens)
    EXPECT_EQ(Leftovers::isDistinctiveToken(text), expected) << text;

  // File name, name and bundle name differ only in case or not at all, so a single token is left,
  // in the spelling of the name. In the second app the bundle name App is dropped as not
  // distinctive, while the spaces around the name are kept in its token.
  InstalledApp same = makeApp("/x/Frobber", "Frobber", std::nullopt);
  same.bundleName = "FROBBER";
  EXPECT_EQ(Leftovers::nameTokens(same), std::vector<std::string>{"Frobber"});
  InstalledApp spaced = makeApp("/x/y", " Frob Tool ", std::nullopt);
  spaced.fileName = "frob-tool";
  spaced.bundleName = "App";
  EXPECT_EQ(Leftovers::nameTokens(spaced), (std::vector<std::string>{" Frob Tool ", "frob-tool"}));
}

TEST(Leftovers, IdentifierShapeVendorAndOwnership) {
  // An identifier needs at least two parts divided by dots, none of them empty, and no space or
  // slash. The first part needs more than one character: com.x passes, c.x does not. Letters
  // outside ASCII are accepted.
  for (const auto &[text, expected] :
       std::vector<std::pair<std::string, bool>>{{"com.x", true},
                                                 {"com..x", false},
                                                 {"word", false},
                                                 {"com.vendor.app_beta-2", true},
                                                 {"c.x", false},
                                                 {".com.x", false},
                                                 {"org.ünï.App", true},
                                                 {"com.x y", false},
                                                 {"com/x.y", false}})
    EXPECT_EQ(Leftovers::looksLikeBundleIdentifier(text), expected) << text;

  // Two shared leading parts are needed, and they are compared whole: com.vendor matches
  // com.vendor, but not com.vendorx. The ids vendor.app and vendor.other have just one part in
  // common, which is too little.
  EXPECT_FALSE(Leftovers::sharesVendorPrefix("vendor.app", {"vendor.other"}));
  EXPECT_TRUE(Leftovers::sharesVendorPrefix("com.vendor.editor", {"com.vendor.viewer"}));
  EXPECT_FALSE(Leftovers::sharesVendorPrefix("com.vendor.editor", {"com.vendorx.viewer"}));

  // Another app takes a name when its id extends the app's own id and the name equals that id or
  // continues it after a dot. The shorter com.vendor therefore takes nothing from com.vendor.app,
  // and com.vendor.app.agents is not the agent's, as the match would end in the middle of a part.
  EXPECT_TRUE(Leftovers::belongsToOtherApp("com.vendor.app.agent.data", "com.vendor.app",
                                           {"com.vendor.app.agent"}));
  EXPECT_TRUE(Leftovers::belongsToOtherApp("com.vendor.app.agent", "com.vendor.app",
                                           {"com.vendor.app.agent"}));
  EXPECT_FALSE(
      Leftovers::belongsToOtherApp("com.vendor.app.agent.data", "com.vendor.app", {"com.vendor"}));
  EXPECT_FALSE(Leftovers::belongsToOtherApp("com.vendor.app.agents", "com.vendor.app",
                                            {"com.vendor.app.agent"}));
}

TEST(Leftovers, TeamIdentifiersAndGroupContainers) {
  // The accepted form has exactly ten characters, capitals and digits; the last two rows are one
  // too short and one too long.
  for (const auto &[text, expected] :
       std::vector<std::pair<std::string, bool>>{{"QZ3TEAM7KX", true},
                                                 {"qz3team7kx", false},
                                                 {"QZ3TEAM7K", false},
                                                 {"QZ3TEAM7KXY", false}})
    EXPECT_EQ(Leftovers::looksLikeTeamIdentifier(text), expected) << text;
  // A leading team identifier is dropped first, then a leading group or Groups, so
  // QZ3TEAM7KX.group.com.vendor.app comes down to com.vendor.app. A name made up of nothing but
  // one of these prefixes stays as it is, so the stem does not become empty.
  for (const auto &[name, stem] : std::vector<std::pair<std::string, std::string>>{
           {"group", "group"},
           {"QZ3TEAM7KX.group.com.vendor.app", "com.vendor.app"},
           {"group.com.vendor.app", "com.vendor.app"},
           {"QZ3TEAM7KX", "QZ3TEAM7KX"},
           {"Groups.com.x", "com.x"},
           {"QZ3TEAM7KX.com.x", "com.x"}})
    EXPECT_EQ(Leftovers::groupContainerStem(name), stem) << name;

  struct Case {
    std::string name, own;
    std::set<std::string> others;
    bool vendor, expected;
  };
  // The stem com.vendor.suite is shorter than the app's own id com.vendor.suite.writer. It is
  // claimed only when the vendor flag is set and no other installed id lies below it, so the
  // reader's presence turns the answer to false. A stem of two parts, com.vendor, is too broad
  // even with the flag set.
  const std::vector<Case> cases = {
      {"QZ3TEAM7KX.com.vendor.app", "com.vendor.app", {}, true, true},
      {"group.com.vendor.app.agent", "com.vendor.app", {"com.vendor.app.agent"}, true, false},
      {"com.vendor.suite", "com.vendor.suite.writer", {}, true, true},
      {"com.vendor.suite", "com.vendor.suite.writer", {}, false, false},
      {"com.vendor.suite", "com.vendor.suite.writer", {"com.vendor.suite.reader"}, true, false},
      {"com.vendor", "com.vendor.suite.writer", {}, true, false},
      {"group.", "com.vendor.app", {}, true, false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(Leftovers::groupContainerBelongs(c.name, c.own, c.others, c.vendor), c.expected)
        << c.name;
}

TEST(Leftovers, CandidatesLieInsideAPlaceFolder) {
  const std::vector<std::string> places = {"/home/ann/.cache", "/etc/xdg"};
  // A place itself is not a candidate, with or without a slash at its end; accepting it would
  // offer the whole folder for removal. Case is ignored, and the match has to end at a slash,
  // which keeps .cachex from passing as .cache.
  for (const auto &[path, expected] :
       std::vector<std::pair<std::string, bool>>{{"/home/ann/.cache", false},
                                                 {"/home/ann/.cache/", false},
                                                 {"/home/ann/.cache/x", true},
                                                 {"/HOME/ANN/.Cache/x/y", true},
                                                 {"/home/ann/.cachex/y", false},
                                                 {"/etc/xdg/autostart/a.desktop", true},
                                                 {"/etc/xdg", false},
                                                 {"/home/ann/x", false}})
    EXPECT_EQ(Leftovers::isBelowLibrary(path, places), expected) << path;
}

TEST(Leftovers, SiblingAppKeepsItsFilesAndNamesAreNotUsed) {
  Home h;
  const auto app = makeApp(h.root / "home/Applications/VendorApp", "Frobnicator", "com.vendor.app");
  // The app's own id is in the set and must not block its own files. The sibling's id is in
  // capitals while its files are in lower case, so ownership has to be decided without regard to
  // case.
  h.search.installedBundleIdentifiers = {"com.vendor.app", "COM.VENDOR.APP.AGENT"};
  h.put("home/.config/autostart/com.vendor.app.desktop");
  h.put("home/.config/autostart/com.vendor.app.0123.desktop");
  h.put("home/.config/autostart/com.vendor.app.agent.desktop");
  h.put("home/.config/autostart/com.vendor.app.agent.extra.desktop");
  // The container is reported as a whole, by the folder named after the id and not by the data
  // folder inside it. The Plugin.x folder extends the app's id as the agent's does, but no
  // installed app has that id, so it goes to this app.
  h.folder("home/.var/app/com.vendor.app/data");
  h.folder("home/.var/app/com.vendor.app.agent");
  h.folder("home/.var/app/com.vendor.app.Plugin.x");
  h.folder("home/.config/com.vendor.app");
  h.folder("home/.cache/Frobnicator"); // the vendor's sibling may use this name
  h.put("etc/xdg/autostart/com.vendor.app.desktop");
  h.put("etc/xdg/autostart/com.vendor.app.agent.desktop");

  using P = std::pair<Kind, bool>;
  EXPECT_EQ(h.found(app),
            (std::map<std::string, P>{
                {"home/.config/autostart/com.vendor.app.desktop", {Kind::launchAgents, false}},
                {"home/.config/autostart/com.vendor.app.0123.desktop", {Kind::launchAgents, false}},
                {"home/.var/app/com.vendor.app", {Kind::containers, false}},
                {"home/.var/app/com.vendor.app.Plugin.x", {Kind::containers, false}},
                {"home/.config/com.vendor.app", {Kind::preferences, false}},
                {"etc/xdg/autostart/com.vendor.app.desktop", {Kind::launchAgents, true}},
            }));
}

TEST(Leftovers, NameTokensFindEntriesInAnyCaseAndLinksAreRecordedAsLinks) {
  Home h;
  auto app = makeApp(h.root / "home/Applications/Frobnicator", "Frobnicator",
                     "org.frob.Frobnicator", "frobnicator");
  // The other installed app is from a different vendor, so here the name may be used as well as
  // the id. In the test above, a sibling with the same vendor prefix prevents that.
  h.search.installedBundleIdentifiers = {"com.other.thing"};
  h.put("home/.cache/FROBNICATOR/blob", 5000);
  h.put("home/.local/share/org.frob.Frobnicator/db", 20000);
  h.put("home/.local/state/frobnicator", 100);
  h.put("home/.config/Frobnicator/settings.ini", 100);
  ::symlink("/root/nowhere/unreadable", (h.root / "home/.cache/org.frob.frobnicator").c_str());
  h.put("home/.cache/Frobnicator-helper", 10); // not the name itself
  // A report is matched by the program's name in its exact case, then _ or - and a digit, then a
  // known ending in any case. So frobnicator-1.IPS counts, while a capital F, an x after the
  // underscore and the ending .txt each rule a file out.
  h.put("var/crash/frobnicator_2026-12-14-081701.crash");
  h.put("var/crash/frobnicator-1.IPS");
  h.put("var/crash/frobnicator_x.crash");
  h.put("var/crash/Frobnicator_1.crash");
  h.put("var/crash/frobnicator_1.txt");

  const auto leftovers = Leftovers::find(app, h.search);
  std::vector<std::string> paths;
  for (const auto &leftover : leftovers)
    paths.push_back(leftover.path.substr(h.root.path().size() + 1));
  // The file sizes of 20000, 5000 and 100 are far enough apart to keep their order once rounded up
  // to whole blocks. The link comes last, because its own size is used and not that of a target.
  EXPECT_EQ(paths, (std::vector<std::string>{"home/.local/share/org.frob.Frobnicator",
                                             "home/.cache/FROBNICATOR", "home/.config/Frobnicator",
                                             "home/.local/state/frobnicator",
                                             "var/crash/frobnicator-1.IPS",
                                             "var/crash/frobnicator_2026-12-14-081701.crash",
                                             "home/.cache/org.frob.frobnicator"}))
      << "largest first, equal sizes by path";
  for (const auto &leftover : leftovers)
    EXPECT_EQ(leftover.bytes, baylark::allocatedBytesAtPath(leftover.path)) << leftover.path;
  // The lower-case f picks out the link; the folder in .local/share is spelled with a capital F.
  // The iterator is used without a check, because the comparison of paths above already shows
  // whether the link was found.
  const auto link = std::find_if(leftovers.begin(), leftovers.end(), [](const Leftover &l) {
    return l.path.find("org.frob.frobnicator") != std::string::npos;
  });
  EXPECT_LT(link->bytes, 4096u * 2) << "a link is measured as itself";
}

TEST(Leftovers, EqualSizesAreListedByPath) {
  Home h;
  // No installed ids are set, so no sibling stands in the way of searching by name.
  auto app = makeApp("/nonexistent/app", "Zorblax", "net.zorblax.Zorblax");
  h.put("home/.cache/zorblax", 1);
  h.put("home/.cache/Zorblax.desktop", 1);
  h.put("home/.local/share/zorblax", 1);
  // With one byte in each file the sizes tie and the path decides. Paths compare byte by byte, so
  // the capital N sorts before the small z. Zorblax.desktop in .cache is not listed, since the
  // name has to match the whole entry.
  h.put("home/.cache/NET.ZORBLAX.ZORBLAX", 1);
  std::vector<std::string> paths;
  for (const auto &leftover : Leftovers::find(app, h.search))
    paths.push_back(leftover.path.substr(h.root.path().size() + 1));
  EXPECT_EQ(paths, (std::vector<std::string>{"home/.cache/NET.ZORBLAX.ZORBLAX",
                                             "home/.cache/zorblax", "home/.local/share/zorblax"}));
}

TEST(Leftovers, WithoutAnIdentifierOnlyNamePlacesAndCrashReportsAreSearched) {
  Home h;
  // The identifier quuxer has no dot and so does not have the shape of an id. The container and
  // the two autostart entries match it letter for letter, yet are left out, because those places
  // are searched by id and not by name.
  auto app = makeApp("/nonexistent/Quuxer", "Quuxer", "quuxer", "quuxer");
  h.put("home/.cache/Quuxer");
  h.put("home/.config/quuxer");
  h.put("home/.local/share/quuxer");
  h.put("home/.local/state/quuxer");
  h.folder("home/.var/app/quuxer");
  h.put("home/.config/autostart/quuxer.desktop");
  h.put("etc/xdg/autostart/quuxer.desktop");
  h.put("var/crash/quuxer_1.crash");
  std::set<std::string> paths;
  for (const auto &leftover : Leftovers::find(app, h.search))
    paths.insert(leftover.path.substr(h.root.path().size() + 1));
  EXPECT_EQ(paths, (std::set<std::string>{"home/.cache/Quuxer", "home/.config/quuxer",
                                          "home/.local/share/quuxer", "home/.local/state/quuxer",
                                          "var/crash/quuxer_1.crash"}));
}

TEST(Leftovers, LiveSearchFollowsTheXdgFolders) {
  Home h;
  // The variable is set only around the call to live, which reads it then, and is pointed at
  // .config below HOME straight afterwards. Left as it was, it would lead later code in the same
  // process into this test's temp folder.
  setenv("XDG_CONFIG_HOME", (h.root / "elsewhere/config").c_str(), 1);
  const LeftoverSearch live = LeftoverSearch::live(h.root / "home", {});
  setenv("XDG_CONFIG_HOME", (std::string(std::getenv("HOME")) + "/.config").c_str(), 1);
  // Only the config folder is taken over from the live search. Its other places are those of the
  // machine, /etc/xdg and /var/crash, and searching them would make the result depend on what is
  // installed there.
  h.search.configHome = live.configHome;
  EXPECT_EQ(live.systemConfig, "/etc/xdg");
  EXPECT_EQ(live.crashReports, "/var/crash");
  const auto app = makeApp("/nonexistent/app", "Wibbler", "io.wibble.Wibbler");
  h.put("elsewhere/config/Wibbler");
  h.put("elsewhere/config/autostart/io.wibble.Wibbler.desktop");
  // Matches by name but must not be found: once a config folder is set, it takes the place of
  // .config in the home.
  h.put("home/.config/Wibbler");
  EXPECT_EQ(h.found(app), (std::map<std::string, std::pair<Kind, bool>>{
                              {"elsewhere/config/Wibbler", {Kind::preferences, false}},
                              {"elsewhere/config/autostart/io.wibble.Wibbler.desktop",
                               {Kind::launchAgents, false}}}));
}

TEST(Leftovers, ProtectedAppsAndExcludedPlacesGiveNothing) {
  Home h;
  auto app =
      makeApp("/usr/share/applications/org.gnome.Maps.desktop", "Maps Tool", "org.gnome.Maps");
  h.put("home/.cache/org.gnome.Maps");
  h.put("home/.config/org.gnome.Maps");
  app.isProtected = true;
  EXPECT_TRUE(Leftovers::find(app, h.search).empty());
  // The leftover is given by hand, as find returns none for a protected app. This shows that the
  // plan refuses by itself and does not depend on an empty search.
  const UninstallPlan plan{app, {{"/x", Kind::caches, 1, false}}};
  EXPECT_TRUE(plan.trashItems(bltest::removalGuard()).empty());

  // The same app without protection now has two entries that match its id, so what is missing from
  // the result is due to the exclusion alone.
  app.isProtected = false;
  h.search.exclusions = {h.root / "home/.config"};
  std::vector<std::string> paths;
  for (const auto &leftover : Leftovers::find(app, h.search))
    paths.push_back(leftover.path);
  EXPECT_EQ(paths, std::vector<std::string>{h.root / "home/.cache/org.gnome.Maps"});
}

TEST(Leftovers, AFolderTheUserCannotOpenIsNotRecorded) {
  // Root is needed to change to another user, and root itself reads folders whatever their mode,
  // so the check would mean nothing without the change.
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root to drop to another user in a child";
  Home h;
  ::chmod(h.root.path().c_str(), 0755);
  auto app = makeApp("/nonexistent/app", "Blorpify", "io.blorp.Blorpify");
  // Three entries match the id. The first stays open to others, the second becomes a folder closed
  // to them and the third a file only its owner can read, so one entry is left for the user
  // nobody.
  h.folder("home/.cache/io.blorp.Blorpify");
  h.folder("home/.config/io.blorp.Blorpify");
  h.put("home/.local/share/io.blorp.Blorpify");
  ::chmod((h.root / "home/.config/io.blorp.Blorpify").c_str(), 0700);
  ::chmod((h.root / "home/.local/share/io.blorp.Blorpify").c_str(), 0600);
  // The search and the comparison both run as the other user, and only a yes or no comes back. No
  // value at all means the user could not be changed, which skips the test instead of failing it.
  const auto answer = bltest::asNobody([&] {
    const auto found = Leftovers::find(app, h.search);
    return found.size() == 1 && found[0].path == h.root / "home/.cache/io.blorp.Blorpify";
  });
  if (!answer)
    GTEST_SKIP() << "needs root to drop to the user nobody";
  EXPECT_TRUE(*answer) << "only the readable folder is recorded";
}

TEST(Leftovers, PlanTrashesAppEntryAndOutermostUserLeftoversOnly) {
  auto app = makeApp("/home/ann/Applications/Frob", "Frob", "org.frob.Frob");
  app.desktopEntry = "/home/ann/.local/share/applications/org.frob.Frob.desktop";
  // Entry 1 needs an administrator, entry 2 lies inside entry 0, and entry 3 lies inside the app's
  // own folder. Entry 5 is entry 4 spelled in another case. That leaves 0 and 4 for the plan to
  // remove.
  const std::vector<Leftover> leftovers = {
      {"/home/ann/.cache/org.frob.Frob", Kind::caches, 300, false},
      {"/etc/xdg/autostart/org.frob.Frob.desktop", Kind::launchAgents, 4096, true},
      {"/home/ann/.cache/org.frob.Frob/inner", Kind::caches, 100, false},
      {"/home/ann/Applications/Frob/data", Kind::other, 50, false},
      {"/home/ann/.config/Frob", Kind::preferences, 20, false},
      {"/HOME/ann/.config/frob", Kind::preferences, 20, false},
  };
  const UninstallPlan plan{app, leftovers};
  EXPECT_EQ(plan.adminLeftovers(), std::vector<Leftover>{leftovers[1]});
  EXPECT_EQ(plan.removableLeftovers(), (std::vector<Leftover>{leftovers[0], leftovers[4]}))
      << "inner paths, paths inside the app and a second spelling of a path are left out";
  EXPECT_EQ(
      plan.trashPaths(bltest::removalGuard()),
      (std::vector<std::string>{app.url, app.desktopEntry, leftovers[0].path, leftovers[4].path}));
  EXPECT_EQ(plan.totalBytes(), std::nullopt) << "an app not yet measured leaves the total unknown";
  auto measured = app;
  measured.bytes = 1000;
  // The app's 1000 plus 300 and 20 for the two removable leftovers make 1320. The 4096 of the
  // admin entry and the sizes of the inner paths are not added, as the folder around an inner path
  // already counts it.
  EXPECT_EQ((UninstallPlan{measured, leftovers}.totalBytes()), 1320u);
  for (const auto &path : plan.trashPaths(bltest::removalGuard()))
    EXPECT_NE(path, leftovers[1].path) << "a leftover that needs an administrator is never trashed";

  auto sized = app;
  sized.bytes = 1000;
  // Moving the folder takes the entry along, and a separate item would then name a path that is
  // already gone. The single item expected is the app's folder with its own 1000 bytes.
  sized.desktopEntry = app.url + "/frob.desktop";
  const UninstallPlan alone{sized, {}};
  const std::vector<std::pair<std::string, std::optional<uint64_t>>> expected = {{app.url, 1000}};
  EXPECT_EQ(alone.trashItems(bltest::removalGuard()), expected)
      << "an entry inside the app's folder goes with it";
}

TEST(Leftovers, KindsHaveRawValuesAndLabels) {
  EXPECT_EQ(Leftover::allKinds().size(), 14u);
  // Going from kind to raw value and back catches a kind without a value of its own, as well as
  // two kinds sharing one. A text that is no raw value gives nothing.
  for (const auto kind : Leftover::allKinds())
    EXPECT_EQ(Leftover::kindFromRawValue(Leftover::rawValue(kind)), kind);
  EXPECT_FALSE(Leftover::kindFromRawValue("Caches"));
  EXPECT_EQ(Leftover::label(Kind::savedState).values.at("fr"), "État des fenêtres");
  EXPECT_EQ(Leftover::label(Kind::other).values.at("en"), "Other");
}

TEST(Leftovers, UninstallMovesAppEntryAndUserLeftoversAndUndoBringsThemBack) {
  Home h;
  baylark::AppLocations locations;
  // The home, the entry folder, the app folder and the proc folder all lie below the fixture's
  // root, so apps and processes of the machine do not enter the scan.
  locations.home = h.root / "home";
  locations.folders = {
      {h.root / "home/.local/share/applications", baylark::AppFolderKind::desktop}};
  locations.ownAppFolders = {h.root / "home/Applications"};
  locations.procRoot = h.root / "proc";
  // The program lies below a folder listed as holding the user's own apps. This makes the scanner
  // take the folder Frob as the app, and not the desktop entry that starts it.
  const std::string program = h.put("home/Applications/Frob/frob", 3000);
  writeFile(h.root / "home/.local/share/applications/org.frob.Frob.desktop",
            "[Desktop Entry]\nType=Application\nName=Frob\nExec=" + program + " %U\n");
  writeFile(h.root / "home/.local/share/applications/org.frob.Frob.agent.desktop",
            "[Desktop Entry]\nType=Application\nName=Frob Agent\nExec=/usr/bin/frob-agent\n");
  h.put("home/.cache/org.frob.Frob/blob", 9000);
  h.put("home/.cache/org.frob.Frob.agent/blob", 9000);
  h.put("etc/xdg/autostart/org.frob.Frob.desktop");

  // The sizes have to be measured before the plan is made: an unmeasured app has no byte count,
  // and the loop that builds the journal's entries requires one for each item.
  const auto apps = baylark::AppScanner::measureSizes(
      baylark::AppScanner::installedApps(locations, baylark::RunningApps{}, false), 2);
  ASSERT_EQ(apps.size(), 2u);
  const InstalledApp &app = apps[0];
  ASSERT_EQ(app.url, h.root / "home/Applications/Frob");
  // The ids of both apps go in, the app's own included. Without the agent's id the search could
  // not tell that org.frob.Frob.agent in .cache belongs to another app.
  for (const auto &other : apps)
    h.search.installedBundleIdentifiers.insert(*other.bundleIdentifier);
  const UninstallPlan plan{app, Leftovers::find(app, h.search)};
  ASSERT_EQ(plan.adminLeftovers().size(), 1u);

  std::vector<OperationJournal::Entry> entries;
  for (const auto &[path, bytes] : plan.trashItems(bltest::removalGuard())) {
    ASSERT_TRUE(bytes) << path;
    entries.push_back({path, *bytes});
  }
  // The Trash lies in the fixture home too, so the test moves real files without touching the
  // Trash of the user who runs it.
  OperationJournal journal(
      h.root / "journal.json",
      std::make_shared<baylark::FreedesktopTrash>(h.root / "home/.local/share/Trash", ::getuid()));
  const auto outcome = journal.recordTrash(bltest::batchDate(), bltest::looked(entries), {}, true,
                                           bltest::removalGuard());
  ASSERT_TRUE(outcome.failures.empty());
  // The three items are the app's folder, its desktop entry and its cache folder. The entry in
  // etc/xdg was found, but it is an admin leftover and stays out of the batch.
  EXPECT_EQ(outcome.batch->items.size(), 3u);
  EXPECT_FALSE(baylark::pathExists(app.url));
  EXPECT_FALSE(baylark::pathExists(app.desktopEntry));
  EXPECT_FALSE(baylark::pathExists(h.root / "home/.cache/org.frob.Frob"));
  EXPECT_TRUE(baylark::pathExists(h.root / "home/.cache/org.frob.Frob.agent/blob"))
      << "the sibling keeps its files";
  EXPECT_TRUE(baylark::pathExists(h.root / "etc/xdg/autostart/org.frob.Frob.desktop"))
      << "never an admin leftover";
  // The program's 3000 bytes and the cache's 9000 make 12000. Sizes on disk are rounded up to
  // blocks, so this is a lower bound and not an exact sum.
  EXPECT_GE(outcome.batch->totalBytes(), 12000u);

  EXPECT_TRUE(journal.undo(outcome.batch->id, bltest::removalGuard()).failures.empty());
  EXPECT_EQ(bltest::readFile(program).size(), 3000u);
  EXPECT_TRUE(baylark::pathExists(app.desktopEntry));
  EXPECT_TRUE(baylark::pathExists(h.root / "home/.cache/org.frob.Frob/blob"));
}

TEST(Leftovers, AppsWithGenericNamesNeverClaimSharedFolders) {
  Home h;
  struct Case {
    std::string name;
    std::vector<std::string> shared; // relative to the fixture's root
  };
  const std::vector<Case> cases = {
      {"Autostart", {"home/.config/autostart"}},
      {"Flatpak", {"home/.local/share/flatpak", "home/.cache/flatpak"}},
      {"Icons", {"home/.local/share/icons"}},
      {"Keyrings", {"home/.local/share/keyrings"}},
      {"Systemd", {"home/.config/systemd", "home/.local/share/systemd"}},
      {"Mime", {"home/.local/share/mime"}},
      {"Menus", {"home/.config/menus"}},
      {"Trash", {"home/.local/share/Trash"}},
      {"Thumbnails", {"home/.cache/thumbnails"}},
      {"Fontconfig", {"home/.cache/fontconfig", "home/.config/fontconfig"}},
      {"Applications", {"home/.local/share/applications"}},
      {"Pipewire", {"home/.local/state/pipewire", "home/.config/pipewire"}},
      {"Plasma", {"home/.local/share/plasma"}},
      {"mimeapps.list", {"home/.config/mimeapps.list"}},
  };
  // The shared folders of all cases are made before the first search, so each app is checked
  // against the whole set and not just its own rows. A path gets a file inside it to make it a
  // folder, except mimeapps.list, which is a file itself.
  for (const Case &c : cases)
    for (const std::string &path : c.shared)
      h.put(c.name == "mimeapps.list" ? path : path + "/x");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const auto app = makeApp("/nonexistent/" + c.name, c.name, std::nullopt);
    EXPECT_TRUE(h.found(app).empty());
  }
  // An app's own folder of such a name inside a place is still its own.
  h.put("home/.config/Frobber/icons/a.png");
  // The search looks at the entries directly inside a place. It reports Frobber as one leftover,
  // and the icons folder within neither blocks it nor is listed separately.
  const auto frobber = makeApp("/nonexistent/Frobber", "Frobber", std::nullopt);
  EXPECT_EQ(h.found(frobber).size(), 1u);
}

// Apps named by reverse-DNS ids are found by the id's last part, the window class and their own
// program's name, as by their names; a three-character name only where the id vouches for it,
// and no stop word or name of a program the entry merely starts, unless the id's last part, the
// window class and the program all give it and no other installed app's id ends with it. An app
// whose program is gone is searched the same way. Folders named only like a name refused as too
// generic are listed for review, never found.
TEST(Leftovers, ReverseDnsAppsAreFoundByTheirIdsLastPartWindowClassAndProgram) {
  Home h;
  struct Case {
    const char *name;
    InstalledApp app;
    std::vector<std::string> folders; // made under home/, each a candidate
    std::set<std::string> found;
    std::set<std::string> review = {};
    std::set<std::string> installed = {}; // the other installed apps' ids
  };
  // Builds an app as read from a desktop entry: the entry is named after the id, and the display
  // name is repeated as the bundle name. The url stays what the caller passes, and it decides
  // whether the program counts as the app's own.
  const auto app = [&](const std::string &url, const std::string &name, const std::string &id,
                       std::optional<std::string> program = std::nullopt,
                       std::optional<std::string> windowClass = std::nullopt) {
    InstalledApp made = makeApp(url, name, id, std::move(program));
    made.bundleName = name;
    made.windowClass = std::move(windowClass);
    made.desktopEntry = h.root / ("home/.local/share/applications/" + id + ".desktop");
    return made;
  };
  InstalledApp zed =
      app(h.root / "home/.local/opt/zed", "Zed", "dev.zed.Zed", "zed", "dev.zed.Zed");
  zed.fileName = "zed";
  InstalledApp gone = app("", "Old Tool", "org.example.OldTool", "oldtool");
  // With the program gone, the desktop entry itself stands for the app.
  gone.url = gone.desktopEntry;
  gone.fileName = "org.example.OldTool";
  gone.programMissing = true;
  InstalledApp entryOnly = app("", "Wibble", "org.example.Wibble", "wibblerun");
  // The url is the entry and not a folder of the app's own, so wibblerun is merely something the
  // entry starts. A folder named after it is therefore not claimed, while one named Wibble is.
  entryOnly.url = entryOnly.desktopEntry;
  InstalledApp editor =
      app(h.root / "home/.local/opt/editor", "Editor", "dev.example.Editor", "editor", "editor");
  editor.fileName = "editor";
  // The zed rows show that names match whole: .config/zedx is made but expected nowhere. Box has
  // three letters that only the id gives, so .config/box goes to review, while the longer Storage
  // Box is found. The editor app appears twice with the same folders, and the installed id
  // org.other.editor alone moves them from found to review.
  const std::vector<Case> cases = {
      {"the id's last part, vouched for by its vendor part",
       zed,
       {".config/zed", ".local/share/zed", ".cache/zed", ".config/zedx", ".config/dev.zed.Zed"},
       {".config/zed", ".local/share/zed", ".cache/zed", ".config/dev.zed.Zed"}},
      {"three characters vouched for by the program",
       app("/nonexistent/VLC", "VLC media player", "org.videolan.VLC", "vlc"),
       {".config/vlc", ".cache/vlc"},
       {".config/vlc", ".cache/vlc"}},
      {"three characters nothing else says are no name",
       app("/nonexistent/Box", "Storage Box", "org.example.Box"),
       {".config/box", ".cache/Storage Box"},
       {".cache/Storage Box"},
       {".config/box"}},
      {"a stop word stays one",
       app("/nonexistent/App", "App", "com.example.App", "app", "App"),
       {".config/app"},
       {},
       {".config/app"}},
      {"a generic word the id's last part, window class and program agree on",
       editor,
       {".config/editor", ".local/share/Editor", ".cache/editors"},
       {".config/editor", ".local/share/Editor"}},
      {"an agreed generic word another app's id ends with too",
       editor,
       {".config/editor", ".local/share/Editor"},
       {},
       {".config/editor", ".local/share/Editor"},
       {"org.other.editor"}},
      {"only the id's generic last part",
       app("/nonexistent/ExampleStudio", "Example Studio", "org.example.Studio", "exstudio-bin",
           "Example-studio"),
       {".config/studio", ".local/share/Example Studio", ".cache/exstudio-bin"},
       {".local/share/Example Studio", ".cache/exstudio-bin"},
       {".config/studio"}},
      {"the window class",
       app("/nonexistent/NotesDeluxe", "Notes Deluxe", "com.example.NotesDeluxe", std::nullopt,
           "notesdx"),
       {".config/notesdx", ".local/share/com.example.NotesDeluxe"},
       {".config/notesdx", ".local/share/com.example.NotesDeluxe"}},
      {"the program of its own folder",
       app("/nonexistent/PixelStudio", "Pixel Studio", "org.example.PixelStudio", "pxstudio"),
       {".local/share/pxstudio"},
       {".local/share/pxstudio"}},
      {"a program the entry only starts",
       entryOnly,
       {".cache/wibblerun", ".config/Wibble"},
       {".config/Wibble"}},
      {"a removed app's entry",
       gone,
       {".config/oldtool", ".local/state/OldTool", ".cache/org.example.OldTool"},
       {".config/oldtool", ".local/state/OldTool", ".cache/org.example.OldTool"}},
  };
  for (const Case &c : cases)
    for (const std::string &folder : c.folders)
      h.folder("home/" + folder);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Replaces the whole set, so an id installed for one case does not carry over into the next.
    h.search.installedBundleIdentifiers = c.installed;
    // The folders of all cases lie in the one home, so a search may also meet those made for other
    // apps. Only the folders a case names itself are compared.
    const auto isCandidate = [&](const std::string &path) {
      return std::any_of(c.folders.begin(), c.folders.end(),
                         [&](const std::string &folder) { return path == "home/" + folder; });
    };
    std::set<std::string> found;
    for (const auto &[path, kind] : h.found(c.app))
      if (isCandidate(path))
        found.insert(path.substr(5));
    EXPECT_EQ(found, c.found);
    // The same search with what it lists for review: found first, then the rest, unchecked.
    std::set<std::string> listedFound, review;
    // Once a review entry has been seen this stays true, so a found entry coming after it fails
    // the check.
    bool reviewing = false;
    for (const Leftover &leftover : Leftovers::findWithReview(c.app, h.search)) {
      EXPECT_FALSE(reviewing && !leftover.forReview) << "review entries come last";
      reviewing = leftover.forReview;
      const std::string path = leftover.path.substr(h.root.path().size() + 1);
      if (isCandidate(path))
        (leftover.forReview ? review : listedFound).insert(path.substr(5));
    }
    // Both searches have to agree on what is found; asking for review entries may add to the list
    // but not move anything between the two groups.
    EXPECT_EQ(listedFound, c.found);
    EXPECT_EQ(review, c.review);
  }
}

TEST(Leftovers, ALeftoverOfUnknownSizeIsNeverCountedAsZero) {
  Home h;
  ::chmod(h.root.path().c_str(), 0755);
  const auto app = makeApp("/nonexistent/app", "Blorpify", "io.blorp.Blorpify");
  h.put("home/.cache/io.blorp.Blorpify/open/blob", 5000);
  h.put("home/.cache/io.blorp.Blorpify/closed/blob", 50000);
  h.put("home/.config/io.blorp.Blorpify/settings", 10);
  // The user nobody needs each folder on the way down to be open, or the search would miss the
  // entries altogether. Only the folder closed is shut afterwards, so the cache folder can be
  // found but measured only in part.
  for (const char *folder :
       {"home", "home/.cache", "home/.config", "home/.cache/io.blorp.Blorpify",
        "home/.cache/io.blorp.Blorpify/open", "home/.config/io.blorp.Blorpify"})
    ::chmod((h.root / folder).c_str(), 0755);
  ::chmod((h.root / "home/.cache/io.blorp.Blorpify/closed").c_str(), 0700);
  const std::string cache = h.root / "home/.cache/io.blorp.Blorpify";
  const auto answer = bltest::asNobody([&] {
    const auto found = Leftovers::find(app, h.search);
    // The app gets a known size, so that an unknown total can only come from the leftover without
    // one. The cache folder holds more than the settings folder and would otherwise be listed
    // first, yet it is expected second.
    InstalledApp measured = app;
    measured.bytes = 100;
    return found.size() == 2 && found[0].bytes && found[1].path == cache && !found[1].bytes &&
           !UninstallPlan{measured, found}.totalBytes();
  });
  if (!answer)
    GTEST_SKIP() << "needs root to drop to the user nobody";
  EXPECT_TRUE(*answer) << "a folder measured in part has no size, is listed last and leaves the "
                          "plan's total unknown";
}

TEST(Leftovers, AUsersFolderReachedThroughALinkedPlaceIsNeverALeftover) {
  Home h;
  // ~/.config leads back into home, where the user's Templates folder lies; ~/.local/share
  // leads into Documents.
  h.folder("home/Templates/letters");
  h.folder("home/Documents/share/Templater");
  // The link makes home/.config/Templates another path to home/Templates, which a search by the
  // name Templates would match.
  ASSERT_EQ(::symlink(".", (h.root / "home/.config").c_str()), 0);
  bltest::makeDirs(h.root / "home/.local");
  // A relative target is resolved from the folder that holds the link, here home/.local. The place
  // .local/share thus becomes Documents/share, and its Templater folder is part of the user's
  // documents.
  ASSERT_EQ(::symlink("../Documents/share", (h.root / "home/.local/share").c_str()), 0);
  h.put("home/.cache/Templates/state");
  // Here the entry is itself a link lying in a real cache folder. Removing it takes away the link
  // and leaves the Templates folder it points to, so it may be listed.
  ASSERT_EQ(::symlink("../Templates", (h.root / "home/.cache/templater").c_str()), 0);
  h.search.userFolders = baylark::paths::xdgUserFolders(h.search.home, h.root / "nowhere");
  const auto app = makeApp("/nonexistent/app", "Templates", std::nullopt);
  auto withTemplater = app;
  // The file name adds a second name to search by. Templates and Templater then match entries in
  // all three places, and only the two in .cache may be returned.
  withTemplater.fileName = "Templater";
  EXPECT_EQ(h.found(withTemplater),
            (std::map<std::string, std::pair<Kind, bool>>{
                {"home/.cache/Templates", {Kind::caches, false}},
                {"home/.cache/templater", {Kind::caches, false}}})); // the link itself
}
