/*
 * Checks the functions that turn stored settings and the state of the system into what the
 * settings pages show: tabs, choices, switches, folder lists, links and messages. Each test passes
 * plain values in and compares the value returned, with no window and no settings file involved.
 * Most go through a table of cases, and the tests share only one constant text context, so they
 * can run in any order. The expected sentences are compared word for word, so a change of wording
 * has to be made here too.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "SettingsFigures.h"

using namespace baylark;
using namespace baylark::SettingsFigures;

namespace {

// Passed wherever text is produced; the titles and messages expected below are the English ones.
const TextContext english;

// Keeps the order of the choices, so one comparison covers both the wording and the sequence.
std::vector<std::string> titles(const std::vector<Choice> &choices) {
  std::vector<std::string> result;
  for (const Choice &choice : choices)
    result.push_back(choice.title);
  return result;
}

} // namespace

TEST(SettingsFigures, TheTabsAndChoicesInTheirOrder) {
  const std::vector<Tab> shown = tabs(english);
  // ASSERT rather than EXPECT, because the lines after it index the vector.
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].title, "General");
  EXPECT_EQ(shown[0].symbol, "gearshape");
  EXPECT_EQ(shown[1].title, "Exclusions");
  EXPECT_EQ(shown[1].symbol, "eye.slash");
  EXPECT_EQ(shown[2].title, "About");
  EXPECT_EQ(shown[2].symbol, "info.circle");
  EXPECT_EQ(titles(appearanceChoices(english)),
            (std::vector<std::string>{"Automatic", "Light", "Dark"}));
  // The third choice is the startup volume's own name.
  const auto scan = scanAtLaunchChoices("Computer", english);
  EXPECT_EQ(titles(scan), (std::vector<std::string>{"Off", "Home folder", "Computer"}));
  // The stored word does not follow the title: the row reads "Computer", yet "startup" is what is
  // saved, so the volume's name can differ without touching the setting.
  EXPECT_EQ(scan[2].value, "startup");
}

TEST(SettingsFigures, AStoredWordPicksItsChoiceAndAnUnknownOneTheFirst) {
  struct Case {
    std::string stored;
    int appearance;
    int scan;
  };
  // Each word is looked up in both lists, and a word of one list is unknown to the other: "light"
  // gives 1 for the appearance and falls back to 0 for the scan. The match is exact, so "Dark"
  // with a capital also falls back to 0.
  const std::vector<Case> cases{{"system", 0, 0}, {"light", 1, 0}, {"dark", 2, 0},
                                {"off", 0, 0},    {"home", 0, 1},  {"startup", 0, 2},
                                {"Dark", 0, 0},   {"", 0, 0},      {"purple", 0, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(choiceIndex(appearanceChoices(english), c.stored), c.appearance);
    EXPECT_EQ(choiceIndex(scanAtLaunchChoices("Computer", english), c.stored), c.scan);
  }
}

TEST(SettingsFigures, FullDiskAccessOnIsSafeAndOffIsReview) {
  struct Case {
    bool hasGate, granted;
    AccessStatus status;
  };
  // An empty AccessStatus stands for a row that is not shown. With no gate the second flag has no
  // effect: both of its values give that same empty status.
  const std::vector<Case> cases{
      {true, true, {true, "On", Safety::safe}},
      {true, false, {true, "Off", Safety::review}},
      // Linux has no such permission: the row is left out whatever the probe says.
      {false, true, {}},
      {false, false, {}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(accessStatus(c.hasGate, c.granted, english), c.status) << c.hasGate << c.granted;
}

TEST(SettingsFigures, TheLoginSwitchShowsTheServiceAfterAFailure) {
  struct Case {
    bool wanted, succeeded, service, on;
    bool caption;
  };
  // After a success the switch shows what was wanted, even if the service still reads otherwise,
  // as in the second case. After a failure it shows the service: wanted on, failed, service off
  // gives off. A caption appears only on failure, and only its presence is checked, not its words.
  const std::vector<Case> cases{{true, true, false, true, false},
                                {false, true, true, false, false},
                                {true, false, false, false, true},
                                {false, false, true, true, true}};
  for (const Case &c : cases) {
    const LoginSwitch after = loginSwitchAfter(c.wanted, c.succeeded, c.service, english);
    EXPECT_EQ(after.on, c.on);
    EXPECT_EQ(!after.caption.empty(), c.caption);
  }
}

TEST(SettingsFigures, AddedFoldersAreKeptOnceAndInCodePointOrder) {
  struct Case {
    const char *name;
    std::vector<std::string> current;
    std::vector<std::string> chosen;
    std::vector<std::string> stored;
  };
  // The result is the union of both lists, sorted by byte, which for UTF-8 is also code point
  // order. 'M' (0x4D) comes before 'm' (0x6D), and 'z' (0x7A) before the 0xC3 that starts an
  // accented letter. Paths that differ only in case are two folders, and both stay.
  const std::vector<Case> cases{
      {"several at once", {"/m"}, {"/z", "/a"}, {"/a", "/m", "/z"}},
      {"already listed", {"/a", "/b"}, {"/b"}, {"/a", "/b"}},
      {"twice in one choice", {}, {"/x", "/x"}, {"/x"}},
      {"upper case first",
       {"/home/t/movies"},
       {"/home/t/Movies"},
       {"/home/t/Movies", "/home/t/movies"}},
      {"beyond ASCII by code point",
       {"/\xC3\xA9t\xC3\xA9"},
       {"/zoo"},
       {"/zoo", "/\xC3\xA9t\xC3\xA9"}},
      {"none chosen", {"/a"}, {}, {"/a"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Addition addition = addExclusions(c.current, c.chosen, english);
    EXPECT_FALSE(addition.refusal);
    EXPECT_EQ(addition.paths, c.stored);
  }
}

TEST(SettingsFigures, AFolderWhoseNameIsNotTextIsRefusedAndNothingIsAdded) {
  // Three ways of not being text: a lone 0xE9, which starts a UTF-8 sequence that never ends,
  // bytes that UTF-8 never uses, and U+FFFD, which is well-formed but is the mark left where bytes
  // could not be decoded.
  for (const std::string &bad : {std::string("/home/t/caf\xE9"), std::string("/tmp/\xFF\xFE"),
                                 std::string("/home/t/caf\xEF\xBF\xBD")}) {
    // The good "/b" travels with the bad path to show that a refusal covers the whole choice: the
    // list comes back as it was, without "/b".
    const Addition addition = addExclusions({"/a"}, {"/b", bad}, english);
    ASSERT_TRUE(addition.refusal);
    EXPECT_NE(addition.refusal->find("not valid text"), std::string::npos);
    EXPECT_EQ(addition.paths, (std::vector<std::string>{"/a"}));
  }
}

TEST(SettingsFigures, RemoveTakesTheSelectionOutAndNeedsOne) {
  EXPECT_FALSE(canRemove(std::nullopt));
  EXPECT_TRUE(canRemove(std::string("/a")));
  EXPECT_EQ(removeExclusion({"/a", "/b"}, std::string("/a")), (std::vector<std::string>{"/b"}));
  // Pressed again while the selection is no longer listed: nothing changes.
  EXPECT_EQ(removeExclusion({"/b"}, std::string("/a")), (std::vector<std::string>{"/b"}));
  // No selection is accepted too and removes nothing, so the call does not depend on canRemove
  // having been asked first.
  EXPECT_EQ(removeExclusion({"/b"}, std::nullopt), (std::vector<std::string>{"/b"}));
}

TEST(SettingsFigures, RowsShowTheHomeFolderAsATilde) {
  // "/home/t2/x" begins with the same characters as the home folder but lies outside it, so the
  // match has to end at a path separator.
  EXPECT_EQ(exclusionRows({"/home/t/Movies", "/home/t2/x", "/srv"}, "/home/t"),
            (std::vector<std::string>{"~/Movies", "/home/t2/x", "/srv"}));
}

TEST(SettingsFigures, AboutShowsTheVersionAndOnlyTheLinksTheBuildSets) {
  EXPECT_EQ(versionLine("1.2", english), "Version 1.2");
  // An empty version is not replaced by other words; the line just ends after the space.
  EXPECT_EQ(versionLine("", english), "Version ");
  EXPECT_TRUE(aboutLinks("", "", "", english).empty());
  const auto links = aboutLinks("https://example.org", "", "help@example.org", english);
  // The empty second argument gives no entry at all, so the third one moves up to index 1. Its
  // bare mail address gains the "mailto:" prefix on the way.
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0].title, "Website");
  EXPECT_EQ(links[1].title, "Support");
  EXPECT_EQ(links[1].address, "mailto:help@example.org");
}

TEST(SettingsFigures, TheUpdatesSectionNeedsAController) {
  struct Case {
    bool controller, checks, canCheck;
    UpdateControls expected;
  };
  // Without a controller everything is off and the label is empty, even when both other flags are
  // true. With one, the install switch follows the checks flag and the button follows canCheck, as
  // the third case shows by setting only the first of them.
  const std::vector<Case> cases{
      {false, true, true, {false, false, false, ""}},
      {true, false, false, {true, false, false, "Baylark 0.1.0"}},
      {true, true, false, {true, true, false, "Baylark 0.1.0"}},
      {true, true, true, {true, true, true, "Baylark 0.1.0"}},
  };
  for (const Case &c : cases) {
    const UpdateControls controls =
        updateControls(c.controller, c.checks, c.canCheck, "0.1.0", english);
    EXPECT_EQ(controls.shown, c.expected.shown);
    EXPECT_EQ(controls.installsEnabled, c.expected.installsEnabled);
    EXPECT_EQ(controls.checkNowEnabled, c.expected.checkNowEnabled);
    EXPECT_EQ(controls.versionLabel, c.expected.versionLabel);
  }
}

// What the user is told of a change refused and of setting the settings file aside: why, in
// words, and where it went.
TEST(SettingsFigures, ARefusedChangeAndASettingAsideSayWhy) {
  struct Case {
    int error;
    std::string kept;
    std::string afresh;
  };
  // The error picks the sentence. With error 0 the kept path decides: filled, the message names
  // it; empty, nothing needed setting aside. EACCES shows the form that carries the system's own
  // words in brackets. The summary of what the fresh file holds is passed in every case but
  // appears only in the first message.
  const std::vector<Case> cases = {
      {0, "/h/.config/Baylark/Baylark.conf.unreadable-20260101T000000Z",
       "Your settings were set aside as /h/.config/Baylark/Baylark.conf.unreadable-20260101T000000Z"
       ". The fresh file holds 2 exclusions and 1 other setting, as read from them or changed "
       "since."},
      {0, "", "Your settings read whole again: nothing was set aside."},
      {EWOULDBLOCK, "",
       "Another program kept Baylark's settings locked: nothing was set aside. Try again in a "
       "moment."},
      {EACCES, "", "Baylark could not set its settings aside (Permission denied)."},
      {ENOENT, "",
       "Nothing was set aside: the way to Baylark's settings leads to something no longer there. "
       "Mount what it leads to, or mend the link."},
      {EBUSY, "",
       "Another program is writing Baylark's settings: nothing was set aside. Baylark reads them "
       "again once it is done."},
      {ESTALE, "",
       "Your settings changed as they were being set aside: nothing was set aside, and Baylark "
       "reads them again."},
  };
  for (const Case &c : cases)
    EXPECT_EQ(afreshMessage(c.error, c.kept, "2 exclusions and 1 other setting", english), c.afresh)
        << c.error;
  // This is the text for before the step is taken, so it speaks of a new name without giving one,
  // unlike the message afterwards.
  EXPECT_EQ(afreshNote("2 exclusions and 1 other setting", english),
            "Set aside, the file is kept under a new name, and a fresh one takes its place "
            "holding 2 exclusions and 1 other setting, as read from it or changed since.");
  EXPECT_EQ(unsavedExclusionsMessage(EWOULDBLOCK, english),
            "Another program kept Baylark's settings locked, so the change was not saved. The "
            "list shows what is saved.");
}

// A change kept in memory while the settings file cannot take it says so beside its control;
// while the file can, what is kept is being written, and nothing is said.
TEST(SettingsFigures, AChangeThatWaitsForTheFileSaysItIsLostAtQuit) {
  // While the file cannot take changes, the keys come back unchanged and in the order given, not
  // sorted; otherwise the result is empty whatever is passed in.
  EXPECT_EQ(waitingKeys(true, {"playSounds", "exclusions"}),
            (std::vector<std::string>{"playSounds", "exclusions"}));
  EXPECT_TRUE(waitingKeys(false, {"playSounds"}).empty());
  // The note names no key, so the same sentence fits beside any control that is waiting.
  EXPECT_EQ(waitingNote(english), "Not saved yet: this change waits for the settings file, and is "
                                  "lost if Baylark quits first.");
}
