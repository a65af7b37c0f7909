/*
 * Checks the functions that turn a list of apps, a table of leftovers and the state of the screen
 * into the order, texts, rows and totals the user reads, with no window involved. Small builders
 * make apps and leftovers with fixed paths, and the tests hand them over as plain values with a
 * fixed present and English words, so every expected string can be written out in full. Many tests
 * are tables of cases run in one loop, and the case is printed when it fails. The test of running
 * apps works differently: it counts how often a snapshot looks at a fake process list while the
 * test moves the clock by hand.
 */
#include <gtest/gtest.h>

#include "AppsFigures.h"
#include "RunningSnapshot.h"
#include "support/FakeRunningApps.h"

using namespace baylark;

namespace {

// A fixed present in seconds. Ages are written as now minus some seconds, 86'400 for a day, so no
// result depends on when the tests run.
constexpr double now = 1'700'000'000;
const TextContext words; // English

// Derives the paths from the name: app("Foo") has the url /home/me/Applications/Foo. The url is
// the key of the leftover table and of the fake process list, so two apps made with one name are
// the same app there until a test changes the url. Left out, the size is unknown and the app was
// never seen in use; neither is the same as 0. No identifier is set.
InstalledApp app(const std::string &name, std::optional<uint64_t> bytes = std::nullopt,
                 std::optional<int64_t> lastUsed = std::nullopt) {
  InstalledApp made;
  made.url = "/home/me/Applications/" + name;
  made.desktopEntry = "/home/me/.local/share/applications/" + name + ".desktop";
  made.name = name;
  made.fileName = name;
  made.bytes = bytes;
  made.lastUsed = lastUsed;
  return made;
}

// Works on its own copy and returns it. The identifier decides more than the search: an app
// without one is not looked for among the running ones, and its confirmation does not offer to
// quit it.
InstalledApp withId(InstalledApp made, const std::string &id) {
  made.bundleIdentifier = id;
  return made;
}

// Has a known size on purpose. In the counts test the text stays hidden beside two unsized apps,
// which shows that the 1000 bytes of a managed app do not make a total.
InstalledApp managed(const std::string &name) {
  InstalledApp made = app(name, 1000);
  made.isProtected = true;
  return made;
}

// The kind is the same for each leftover, which is why the row tests expect the label "Caches"
// even for paths outside a cache folder.
Leftover leftover(const std::string &path, std::optional<uint64_t> bytes, bool admin = false) {
  Leftover made;
  made.path = path;
  made.kind = Leftover::Kind::caches;
  made.bytes = bytes;
  made.requiresAdmin = admin;
  return made;
}

// Turns indices back into names and keeps their order, so a test can compare a filter or a sort
// with a readable list. The indices must belong to the same apps, since the access is not range
// checked.
std::vector<std::string> names(const std::vector<InstalledApp> &apps,
                               const std::vector<size_t> &indices) {
  std::vector<std::string> result;
  for (const size_t i : indices)
    result.push_back(apps[i].name);
  return result;
}

// Filters and sorts without any leftovers. A test in which the size order depends on leftovers has
// to call visibleApps with its table instead.
std::vector<std::string> visible(const std::vector<InstalledApp> &apps, AppsScreenState state) {
  return names(apps, visibleApps(apps, state, now));
}

} // namespace

TEST(AppsFigures, TheSearchLooksAtNameAndIdentifierOnly) {
  // Name, identifier, version and file name have no word in common, so a hit tells which field was
  // searched: "writer" can only come from the identifier.
  InstalledApp editor = withId(app("Text Editor"), "org.example.Writer");
  editor.version = "3.14";
  editor.fileName = "Scribble";
  const std::vector<InstalledApp> apps{editor, app("Café"), managed("Text Tool")};
  struct Case {
    const char *query;
    std::vector<std::string> shown;
  };
  // Spaces and tabs around the query are dropped, and a query of nothing else filters nothing. A
  // line break is not dropped, so "text\n" finds no app. Case is ignored beyond ASCII too: "CAFÉ"
  // finds "Café".
  const std::vector<Case> cases{
      {"   \t ", {"Text Editor", "Café"}},
      {"  text\t", {"Text Editor"}}, // a managed app is never listed
      {"TEXT", {"Text Editor"}},
      {"writer", {"Text Editor"}},
      {" ORG.EXAMPLE ", {"Text Editor"}},
      {"3.14", {}},     // the version is not searched
      {"scribble", {}}, // nor the file name
      {"CAFÉ", {"Café"}},
      {"cafe", {}}, // accents count
      {"text\n", {}},
  };
  for (const Case &c : cases) {
    AppsScreenState state;
    state.query = c.query;
    // The quotes in the failure message make the blanks around a query visible.
    EXPECT_EQ(visible(apps, state), c.shown) << '"' << c.query << '"';
  }
}

TEST(AppsFigures, UnusedMeansMoreThanHalfAYearAgoOrNeverSeen) {
  // Sets the limit to the second: an app last used exactly unusedAge ago still counts as used, one
  // second more makes it unused. The size of 1 is only there to reach the third parameter.
  const std::vector<InstalledApp> apps{app("Exactly", 1, now - unusedAge),
                                       app("OneSecondMore", 1, now - unusedAge - 1),
                                       app("Never", 1), app("Yesterday", 1, now - 86'400)};
  AppsScreenState state;
  state.unusedOnly = true;
  EXPECT_EQ(visible(apps, state), (std::vector<std::string>{"OneSecondMore", "Never"}));
  state.unusedOnly = false;
  EXPECT_EQ(visible(apps, state).size(), 4u);
}

TEST(AppsFigures, TheThreeOrdersAreStable) {
  // Holds a tie for each order that could lose stability: A and B are both 0 by size, one unknown
  // and one measured, C and D are both 50, C and E were never used, and the two foo apps were last
  // used at the same second.
  const std::vector<InstalledApp> apps{
      app("A", std::nullopt, now - 10), app("B", 0, now - 5000), app("C", 50, std::nullopt),
      app("D", 50, now - 20),           app("E", 700),           app("Foo 10", std::nullopt, 1),
      app("foo 2", std::nullopt, 1)};
  struct Case {
    AppsSort sort;
    std::vector<std::string> order;
  };
  // By name, case is ignored and digits compare as numbers: "foo 2" stands before "Foo 10" because
  // 2 is less than 10, where a comparison of characters would put "Foo 10" first. By last use, the
  // two foo apps at second 1 come before B at now - 5000, D at now - 20 and A at now - 10.
  const std::vector<Case> cases{
      // Unknown sizes count as 0 and keep the model's order among the zeros.
      {AppsSort::size, {"E", "C", "D", "A", "B", "Foo 10", "foo 2"}},
      {AppsSort::name, {"A", "B", "C", "D", "E", "foo 2", "Foo 10"}},
      // Never used first (in the model's order), then the longest unused.
      {AppsSort::lastUsed, {"C", "E", "Foo 10", "foo 2", "B", "D", "A"}},
  };
  for (const Case &c : cases) {
    AppsScreenState state;
    state.sort = c.sort;
    EXPECT_EQ(visible(apps, state), c.order) << rawValue(c.sort);
  }
}

TEST(AppsFigures, SortNamesAndLabels) {
  std::vector<std::string> labels;
  for (const AppsSort sort : allAppsSorts()) {
    // The raw value must survive the way there and back for each sort on offer.
    EXPECT_EQ(appsSortFromRawValue(rawValue(sort)), sort);
    labels.push_back(sortLabel(sort, words));
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"Size", "Name", "Last Used"}));
  // "Size" is the label shown to the user and not a raw value. An unknown raw value gives nothing
  // instead of some default sort.
  EXPECT_EQ(appsSortFromRawValue("Size"), std::nullopt);
}

TEST(AppsFigures, TheCountsAndTheFooter) {
  // Shortens the calls below. Without a second argument no app has been searched for leftovers
  // yet.
  const auto counts = [](const std::vector<InstalledApp> &apps,
                         const LeftoverTable &leftovers = {}) {
    return countsText(apps, leftovers, {}, words);
  };
  // Nothing to count gives no text at all, which differs from an empty string; the same holds for
  // the footer.
  EXPECT_EQ(counts({}), std::nullopt);
  EXPECT_EQ(footerText({}, words), std::nullopt);
  EXPECT_EQ(counts({app("A"), app("B"), managed("M")}), std::nullopt)
      << "hidden while no size is known";
  // The managed app is missing from the count: three apps go in and the text says 2.
  EXPECT_EQ(counts({app("A", 1'500'000), app("B"), managed("M")}), "2 apps \u00b7 1.5 MB");
  InstalledApp leftBehind = app("Gone", 4'096);
  // The flag alone moves the entry from the apps to those left behind.
  leftBehind.programMissing = true;
  // Every row the list shows is counted: the entry a removed app left apart from the apps, its
  // size the one its row shows (its entry and leftovers, once these are known).
  EXPECT_EQ(counts({app("A", 1'500'000), app("B"), leftBehind}),
            "2 apps and 1 left behind \u00b7 1.5 MB");
  // Once the url has an entry in the table, the row's size joins the sum: 1'500'000 + 4'096 +
  // 20'000'000 = 21'504'096, shown as 21.5 MB.
  EXPECT_EQ(counts({app("A", 1'500'000), app("B"), leftBehind},
                   {{leftBehind.url, {leftover("/home/me/.config/gone", 20'000'000)}}}),
            "2 apps and 1 left behind \u00b7 21.5 MB");
  EXPECT_EQ(counts({app("A", 1'500'000), leftBehind}), "1 app and 1 left behind \u00b7 1.5 MB");
  // With no app beside it the part about apps is dropped, not written as "0 apps". The size is
  // 4'096 + 8'000 = 12'096 bytes, which is 12.1 kB in units of 1000.
  EXPECT_EQ(counts({leftBehind}, {{leftBehind.url, {leftover("/home/me/.config/gone", 8'000)}}}),
            "1 left behind \u00b7 12.1 kB");
  // The footer counts just the managed apps, so A does not turn 3 into 4.
  EXPECT_EQ(footerText({app("A"), managed("M1"), managed("M2"), managed("M3")}, words),
            "3 apps are managed by the system's package manager or Flatpak and can\u2019t be "
            "removed here.");
  EXPECT_EQ(footerText({app("A")}, words), std::nullopt);
}

TEST(AppsFigures, WhatStandsWhereTheListGoes) {
  using Kind = AppsContent::Kind;
  const std::vector<InstalledApp> some{app("A"), managed("M")};
  // The long description is taken from one call and compared in full by the cases below. Just its
  // key phrase is pinned here, so the rest can be reworded without touching the table.
  const std::string why = appsContent({}, 0, true, false, words).description;
  EXPECT_NE(why.find("Only apps Baylark can remove are listed"), std::string::npos);
  // The middle fields are the arguments of appsContent in their order. The count of visible rows
  // is given by hand and is not derived from the apps, so a case has to keep the two consistent.
  struct Case {
    const char *what;
    std::vector<InstalledApp> apps;
    size_t visible;
    bool loadEnded;
    bool unusedOnly;
    AppsContent content;
  };
  // Managed apps count as no app: that case gets the long description even with the unused filter
  // on. Where a removable app exists but is filtered out, the text depends on the filter, and the
  // plain search case has no description. The last case has loadEnded false as the first one does,
  // but a visible row keeps the list instead of the loading state.
  const std::vector<Case> cases{
      {"not loaded yet", {}, 0, false, false, {Kind::loading, "", ""}},
      {"a load that found none", {}, 0, true, false, {Kind::unavailable, "No app found", why}},
      {"only managed apps",
       {managed("M")},
       0,
       true,
       true,
       {Kind::unavailable, "No app found", why}},
      {"all filtered by the search", some, 0, true, false, {Kind::unavailable, "No app found", ""}},
      {"all filtered as used",
       some,
       0,
       true,
       true,
       {Kind::unavailable, "No app unused for six months",
        "Every app here has been opened recently."}},
      {"a reload keeps the list", some, 1, false, false, {Kind::list, "", ""}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(appsContent(c.apps, c.visible, c.loadEnded, c.unusedOnly, words), c.content)
        << c.what;
}

TEST(AppsFigures, TwoAppsOfOneNameAreToldApartByTheirFileNames) {
  InstalledApp first = app("Foo");
  // Starts with the same url and file name as the first app; both are changed below so that the
  // two are separate apps with one name.
  InstalledApp beta = app("Foo");
  beta.url = "/home/me/Applications/Foo Beta";
  beta.fileName = "Foo Beta";
  InstalledApp alone = app("Bar");
  // A file name unlike the name shows that it is ignored as long as no other app in the list is
  // called Bar.
  alone.fileName = "Bar 2";
  InstalledApp lower = app("foo");
  lower.fileName = "foo-lower";
  const std::vector<InstalledApp> apps{first, beta, alone, lower};
  // Here the file name happens to equal the name, so the first Foo looks unchanged although
  // another app shares its name.
  EXPECT_EQ(displayName(first, apps), "Foo");
  EXPECT_EQ(displayName(beta, apps), "Foo Beta");
  EXPECT_EQ(displayName(alone, apps), "Bar") << "a single app keeps its name";
  EXPECT_EQ(displayName(lower, apps), "foo") << "letter case tells names apart";
}

TEST(AppsFigures, RowTexts) {
  EXPECT_EQ(lastUseText(app("A"), now, words), "Last use unknown");
  EXPECT_EQ(lastUseText(app("A", 1, now - 3 * 86'400), now, words), "Last used 3 days ago");
  // An unknown size leaves its place empty between the commas; the label does not close the gap.
  EXPECT_EQ(accessibleLabel(app("Foo"), now, words), "Foo, , Last use unknown");
  EXPECT_EQ(accessibleLabel(app("Foo", 2'000'000, now - 86'400), now, words),
            "Foo, 2 MB, Last used yesterday");
  EXPECT_EQ(accessibleHint(true, words), "Hides what it left behind");
  EXPECT_EQ(accessibleHint(false, words), "Shows what it left behind");
  // Unknown gives an empty text and not "0 bytes", which is what a measured size of 0 gives in the
  // leftover rows.
  EXPECT_EQ(sizeText(app("A"), words), "");
  EXPECT_EQ(lookingText(app("Foo"), words), "Looking for what Foo left behind\u2026");
}

TEST(AppsFigures, ThePanelsState) {
  const InstalledApp foo = app("Foo");
  // No entry for the url means the search has not answered yet; an entry with an empty list means
  // it found nothing. The two must not be confused, since only the first shows the panel as
  // looking.
  const LeftoverTable none;
  const LeftoverTable empty{{foo.url, {}}};
  const LeftoverTable some{{foo.url, {leftover("/home/me/.cache/foo", 5)}}};
  EXPECT_EQ(panelState(foo, none, false), PanelState::looking);
  // The flag has no effect before the search has answered. It matters once the list is empty,
  // where it turns empty into anotherCopy.
  EXPECT_EQ(panelState(foo, none, true), PanelState::looking);
  EXPECT_EQ(panelState(foo, empty, true), PanelState::anotherCopy);
  EXPECT_EQ(panelState(foo, empty, false), PanelState::empty);
  EXPECT_EQ(panelState(foo, some, false), PanelState::list);
}

TEST(AppsFigures, ThePlanTakesSwitchedOnLeftoversAndCountsEachItemOnce) {
  InstalledApp foo = app("Foo", 1000);
  InstalledApp bar = app("Bar", 10);
  const std::string shared = "/home/me/.config/shared-tool";
  // Six leftovers of Foo, of which the one for the administrator is out, leave 5 to plan. The
  // shared path also stands under Bar, to show that a switch works by path and not by app.
  const LeftoverTable table{
      {foo.url,
       {leftover("/home/me/.cache/foo", 200), leftover("/etc/xdg/autostart/foo.desktop", 7, true),
        leftover(shared, 30), leftover(foo.url + "/cache", 40), leftover("/home/me/.foo", 0),
        leftover("/home/me/.local/share/foo", std::nullopt)}},
      {bar.url, {leftover(shared, 30)}}};
  // Kept across the steps and the checks after them: each step adds one path, so the later ones
  // build on the earlier.
  std::set<std::string> excluded;
  // The number of planned items and their bytes are stated apart because they do not move
  // together: an item inside the app's folder, one of 0 bytes and one of unknown size add to the
  // first and not to the second.
  struct Step {
    const char *what;
    std::optional<std::string> switchOff;
    size_t planned;
    uint64_t total;
  };
  // The leftover inside the app's folder is in the plan but counted with the folder; the
  // administrator's item is never planned; the unknown size counts as 0.
  const std::vector<Step> steps{{"everything on", std::nullopt, 5, 1000 + 200 + 30},
                                {"the shared one off", shared, 4, 1000 + 200},
                                {"the cache off too", "/home/me/.cache/foo", 3, 1000}};
  for (const Step &step : steps) {
    // The first step has nothing to switch off. After the third, three items remain that add no
    // bytes to the app's own 1000: the one in its folder, the one of 0 bytes and the unsized one.
    if (step.switchOff)
      excluded.insert(*step.switchOff);
    const std::vector<Leftover> planned = plannedLeftovers(foo, table, excluded);
    EXPECT_EQ(planned.size(), step.planned) << step.what;
    EXPECT_EQ(plannedBytes(foo, planned), step.total) << step.what;
    EXPECT_EQ(confirmation(foo, planned.size(), false, words).message,
              "Foo and " + std::to_string(step.planned) +
                  " items it left behind go to the Trash. You can put them back with Undo or "
                  "from History.")
        << step.what;
  }
  // One set for every panel: the shared path is off in Bar's panel too.
  EXPECT_TRUE(plannedLeftovers(bar, table, excluded).empty());
  const std::vector<LeftoverRow> rows =
      leftoverRows(table.at(bar.url), excluded, "/home/me", words);
  // Stops the test here if the count is wrong, since the next line reads the first row without a
  // range check.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_FALSE(rows[0].checked);
  // Switching the administrator's item "on" does nothing.
  excluded.erase("/etc/xdg/autostart/foo.desktop");
  // The count stays at the 3 of the last step: the administrator's item was out because of its
  // flag and not because of the set.
  EXPECT_EQ(plannedLeftovers(foo, table, excluded).size(), 3u);
  // An app never expanded plans nothing.
  EXPECT_TRUE(plannedLeftovers(app("Never"), table, excluded).empty());
  // The confirmation counts what goes with the app in words that fit the count.
  EXPECT_EQ(confirmation(app("Never"), 0, false, words).message,
            "Never goes to the Trash. You can put it back with Undo or from History.");
  EXPECT_EQ(confirmation(app("Never"), 1, false, words).message,
            "Never and 1 item it left behind go to the Trash. You can put them back with Undo or "
            "from History.");
  EXPECT_EQ(confirmation(app("Never"), 2, false, words).message,
            "Never and 2 items it left behind go to the Trash. You can put them back with Undo or "
            "from History.");
  // An app of unknown size adds 0, so the total is still a number.
  EXPECT_EQ(plannedBytes(app("Unsized"), {}), 0u);
  EXPECT_EQ(totalText(1230, words), "1.23 kB in total");
}

TEST(AppsFigures, LeftoverRows) {
  // The home folder is shortened to ~ only as a whole folder name: /home/me/x becomes ~/x, while
  // /home/meg/x merely starts with the same letters and stays as it is.
  const std::vector<LeftoverRow> rows = leftoverRows(
      {leftover("/home/me/x", 1000), leftover("/home/meg/x", std::nullopt),
       leftover("/etc/xdg/autostart/x.desktop", 0, true), leftover("/home/me/a\nb", 5)},
      {}, "/home/me", words);
  ASSERT_EQ(rows.size(), 4u);
  // In order: path, kind, shown path, size, checked and enabled. The review flag comes last and is
  // left at its default.
  EXPECT_EQ(rows[0], (LeftoverRow{"/home/me/x", "Caches", "~/x", "1 kB", true, true}));
  EXPECT_EQ(rows[1].shownPath, "/home/meg/x");
  EXPECT_EQ(rows[1].size, "") << "a size that could not be measured";
  // An item for the administrator is both off and locked, even though no path is excluded here.
  EXPECT_EQ(rows[2].checked, false);
  EXPECT_EQ(rows[2].enabled, false);
  // A measured size of 0 is written out, unlike the unknown size one row above.
  EXPECT_EQ(rows[2].size, "0 bytes");
  // A line break in a file name reaches the row unchanged.
  EXPECT_EQ(rows[3].shownPath, "~/a\nb");
}

TEST(AppsFigures, TheConfirmation) {
  // The two apps differ in the identifier only, so a different label under the same arguments
  // comes from it.
  const InstalledApp plain = app("Foo");
  const InstalledApp identified = withId(app("Foo"), "org.example.Foo");
  EXPECT_EQ(confirmation(plain, 2, true, words).confirmLabel, "Move to Trash")
      << "an app without an identifier is never asked about";
  EXPECT_EQ(confirmation(identified, 2, true, words).confirmLabel, "Quit and Move to Trash");
  EXPECT_EQ(confirmation(identified, 2, false, words).confirmLabel, "Move to Trash");
  EXPECT_EQ(confirmation(identified, 2, false, words).title, "Uninstall Foo?");
}

TEST(AppsFigures, OneLookAtTheProcessesServesAWholeRebuild) {
  auto running = std::make_shared<bltest::FakeRunningApps>();
  double clock = 100;
  // The clock is captured by reference, so raising the variable is all it takes to let time pass
  // for the snapshot.
  RunningSnapshot snapshot(running, [&] { return clock; });
  std::vector<InstalledApp> apps;
  // Fifty apps with an identifier, at the indices 0 to 49; the one without gets index 50.
  for (int i = 0; i < 50; ++i)
    apps.push_back(withId(app("App" + std::to_string(i)), "org.example.App" + std::to_string(i)));
  apps.push_back(app("NoId"));
  running->add(apps[7].url, 700, std::nullopt);
  // The app without an identifier is listed as running too. The sum below stays 1 because the
  // snapshot does not count it.
  running->add(apps[50].url, 5000, std::nullopt);

  int shown = 0;
  // Asks 51 times, as a rebuild of the list would. One look serves them all, and it makes 50
  // lookups and not 51, since the app without an identifier is left out.
  for (const InstalledApp &one : apps)
    shown += snapshot.isRunning(one, apps) ? 1 : 0;
  EXPECT_EQ(shown, 1) << "only App7: an app without an identifier never runs";
  EXPECT_EQ(snapshot.looks(), 1);
  EXPECT_EQ(running->lookups, 50) << "the fake answers one app at a time";

  // Exactly maxAge later the first look still holds; 0.01 seconds more make the next question look
  // again.
  clock += RunningSnapshot::maxAge;
  EXPECT_TRUE(snapshot.isRunning(apps[7], apps));
  EXPECT_EQ(snapshot.looks(), 1) << "a second old is still fresh";
  clock += 0.01;
  EXPECT_TRUE(snapshot.isRunning(apps[7], apps));
  EXPECT_EQ(snapshot.looks(), 2);
  // Forces a new look although the last one is still fresh.
  snapshot.invalidate();
  EXPECT_FALSE(snapshot.isRunning(apps[8], apps));
  EXPECT_EQ(snapshot.looks(), 3);
  // Not in the list passed along, so the last look did not cover it. The first question costs a
  // new look, and the second is answered from that one.
  const InstalledApp newcomer = withId(app("New"), "org.example.New");
  EXPECT_FALSE(snapshot.isRunning(newcomer, apps));
  EXPECT_EQ(snapshot.looks(), 4) << "an app it did not look for";
  EXPECT_FALSE(snapshot.isRunning(newcomer, apps));
  EXPECT_EQ(snapshot.looks(), 4);
}

TEST(AppsFigures, TheRowsOfTheList) {
  InstalledApp store = withId(app("Store", 5000), "org.example.Store");
  store.source = InstalledApp::Source::appStore;
  store.version = "2.1";
  const InstalledApp plain = app("Plain");
  // The builder would give this app the same url as the first Store, so url and file name are
  // replaced to keep the rows apart.
  InstalledApp twin = withId(app("Store"), "org.example.Twin");
  twin.url = "/home/me/Applications/Store Nightly";
  twin.fileName = "Store Nightly";
  const std::vector<InstalledApp> apps{store, plain, twin};
  AppsScreenState state;
  // The expanded row is remembered by its url, not by its place in the list.
  state.expanded = plain.url;
  std::vector<std::string> asked;
  // The indices are given directly, so the rows come out in this order without filter or sort. The
  // callback notes whom it is asked about: the two Stores, but not Plain.
  const auto rows = appRows(
      apps, {0, 1, 2}, state,
      [&](const InstalledApp &one) {
        asked.push_back(one.name);
        return one.url == store.url;
      },
      now, words);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(asked, (std::vector<std::string>{"Store", "Store"})) << "never an app without an id";
  EXPECT_EQ(rows[0],
            (AppRow{store.url, "Store", "2.1", true, true, "Last use unknown", "5 kB", true, false,
                    "Store, 5 kB, Last use unknown", "Shows what it left behind"}));
  EXPECT_EQ(rows[1].expanded, true);
  EXPECT_EQ(rows[1].accessibleHint, "Hides what it left behind");
  EXPECT_EQ(rows[1].sizeKnown, false);
  EXPECT_EQ(rows[1].running, false);
  // The visible name falls back to the file name because two apps are called Store, while the
  // label read aloud keeps the stored name.
  EXPECT_EQ(rows[2].name, "Store Nightly");
  EXPECT_EQ(rows[2].accessibleLabel, "Store, , Last use unknown") << "the stored name";
}

// The row of an app whose program is gone shows its panel's total, following the switches, and
// says what the panel lists: its entry and the leftovers found, not those listed for review. The
// size order goes by that total.
TEST(AppsFigures, ARemovedAppsRowShowsItsPanelsTotalAndWhatItLists) {
  InstalledApp tuner = app("Tuner", 4'100);
  // With the program gone, the menu entry stands in as the app's url and so becomes the key of the
  // leftover table below.
  tuner.url = tuner.desktopEntry;
  tuner.programMissing = true;
  const std::string data = "/home/me/.local/share/tuner", cache = "/home/me/.cache/tuner",
                    config = "/home/me/.config/tuner", named = "/home/me/.config/player";
  // The size is large enough to change the shown total by 1 MB if it were counted without being
  // switched on.
  Leftover review = leftover(named, 1'000'000);
  review.forReview = true;
  // With the entry's 4'100 bytes these add up to 19'934'100, shown as 19.9 MB. Without the cache
  // 11'544'100 remain, shown as 11.5 MB, and with the review item it is 20'934'100, shown as 20.9
  // MB.
  const std::vector<Leftover> found = {leftover(data, 9'440'000), leftover(cache, 8'390'000),
                                       leftover(config, 2'100'000)};
  std::vector<Leftover> withReview = found;
  withReview.push_back(review);
  // A table without an entry for the app means the search is still going on; an entry with an
  // empty list means it ended and found nothing.
  struct Case {
    const char *what;
    LeftoverTable table;
    std::set<std::string> excluded, included;
    const char *size; // empty: the spinner
    const char *lastUse;
    bool beforeBig; // sorted by size, above an app of 15 MB
  };
  // The switches change the size and not the sentence: it says what was found, so it stays at 3
  // items with one switched off or the review item switched on.
  const std::vector<Case> cases = {
      {"still looking", {}, {}, {}, "", "Removed: looking for what it left behind\u2026", false},
      {"nothing found",
       {{tuner.url, {}}},
       {},
       {},
       "4.1 kB",
       "Removed: only its menu entry is left",
       false},
      {"three found",
       {{tuner.url, found}},
       {},
       {},
       "19.9 MB",
       "Removed: left its menu entry and 3 items behind",
       true},
      {"one switched off",
       {{tuner.url, found}},
       {cache},
       {},
       "11.5 MB",
       "Removed: left its menu entry and 3 items behind",
       false},
      {"one more listed for review",
       {{tuner.url, withReview}},
       {},
       {},
       "19.9 MB",
       "Removed: left its menu entry and 3 items behind",
       true},
      {"the one for review switched on",
       {{tuner.url, withReview}},
       {},
       {named},
       "20.9 MB",
       "Removed: left its menu entry and 3 items behind",
       true},
      {"only one for review",
       {{tuner.url, {review}}},
       {},
       {},
       "4.1 kB",
       "Removed: only its menu entry is left",
       false},
  };
  // Lies between 11.5 and 19.9 MB, so switching the cache off is enough to move the removed app
  // from above it to below it.
  const InstalledApp big = app("Big", 15'000'000);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    AppsScreenState state;
    state.excluded = c.excluded;
    state.included = c.included;
    // An empty callback will do, because Tuner has no identifier and appRows does not ask whether
    // such an app is running.
    const std::vector<AppRow> rows = appRows({tuner}, {0}, state, {}, now, words, c.table);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].size, c.size);
    EXPECT_EQ(rows[0].sizeKnown, *c.size != '\0');
    EXPECT_EQ(rows[0].lastUse, c.lastUse);
    EXPECT_EQ(rows[0].accessibleLabel,
              std::string("Tuner, ") + c.size + ", " + std::string(c.lastUse));
    // While the search is still going on there is no total to compare with.
    if (c.table.count(tuner.url)) {
      EXPECT_EQ(totalText(plannedBytes(tuner, plannedLeftovers(tuner, c.table, state.excluded,
                                                               state.included)),
                          words),
                rows[0].size + " in total")
          << "the panel's total";
    }
    // The sort is left at its default, the size order. Before the search has answered, the removed
    // app stands below Big.
    const std::vector<InstalledApp> both{big, tuner};
    EXPECT_EQ(names(both, visibleApps(both, state, now, c.table)).front(),
              c.beforeBig ? "Tuner" : "Big");
  }
}

// An entry listed for review is off until the user switches it on, says so in its row, and the
// panel names what was not matched, each name once.
TEST(AppsFigures, EntriesListedForReviewAreOffUntilSwitchedOn) {
  const InstalledApp editor = app("Editor", 1000);
  // Differs from the next leftover's folder only in the case of its name, which the check of the
  // note relies on.
  Leftover config = leftover("/home/me/.config/editor", 40'000);
  config.forReview = true;
  Leftover data = leftover("/home/me/.local/share/Editor", 2'000);
  data.forReview = true;
  const Leftover found = leftover("/home/me/.config/dev.example.Editor", 300);
  const LeftoverTable table{{editor.url, {found, config, data}}};
  // Items for review stay out of the plan without being excluded; only a path in the set of
  // included ones brings them in.
  EXPECT_EQ(plannedLeftovers(editor, table, {}), std::vector<Leftover>{found});
  EXPECT_EQ(plannedLeftovers(editor, table, {config.path}, {config.path}),
            (std::vector<Leftover>{found, config}))
      << "its own switch; switching off the path elsewhere does not touch it";
  const std::vector<LeftoverRow> rows = leftoverRows(table.at(editor.url), {}, "/home/me", words);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].checked, true);
  EXPECT_EQ(rows[0].review, false);
  // Off but enabled, unlike an item for the administrator, which is off and locked.
  EXPECT_EQ(rows[1],
            (LeftoverRow{config.path, "Caches", "~/.config/editor", "40 kB", false, true, true}));
  // The last argument holds the paths switched on. Only the row of the data folder, the third one,
  // is read here.
  EXPECT_EQ(leftoverRows(table.at(editor.url), {}, "/home/me", words, {data.path})[2].checked,
            true);
  // The folders "editor" and "Editor" count as one name, written as in the first of them.
  EXPECT_EQ(reviewNote(editor, table.at(editor.url), words),
            "Items named \u201Ceditor\u201D were not matched: the name is too generic to be sure "
            "they belong to Editor. Switch on those that do.");
  // Without an item for review there is no note, not even an empty frame of the sentence.
  EXPECT_EQ(reviewNote(editor, {found}, words), "");
  EXPECT_EQ(panelState(editor, LeftoverTable{{editor.url, {config}}}, false), PanelState::list)
      << "never \"Nothing left behind\" while something is listed";
}
