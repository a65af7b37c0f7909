#include <gtest/gtest.h>

#include <functional>

#include <QTest>
#include <filesystem>

#include "LoginItem.h"
#include "Prefs.h"
#include "SettingsThread.h"
#include "platform/FileSystem.h"
#include "support/HeldSettingsClock.h"
#include "support/ShellWindow.h"
#include "support/ShownTree.h"
#include "support/TempDir.h"
#include "support/TreeBuilder.h"
#include "support/WaitForWindow.h"
#include "support/WaitUntil.h"

using namespace baylark;
using namespace baylark::shell;
using bltest::buildTree;
using bltest::file;
using bltest::findItem;
using bltest::folder;

// The real window over a fixture scan, under an X server of its own (tests/support/with-xvfb):
// the settings window reached the way a user does (Ctrl+, with no prior click, its tabs by
// click), light and dark, each tab saved as a screenshot beside the binary.
namespace {

const std::filesystem::path shots = std::filesystem::path(BL_TEST_BINARY_DIR);

QString shotFile(const std::string &name) {
  return QString::fromStdString((shots / name).string());
}

// The folder dialog's answer, as a user picks it.
struct PickedFolders final : FolderChooser {
  std::vector<std::string> picked;
  void chooseFolder(const std::string &,
                    std::function<void(std::optional<std::string>)> done) override {
    done(picked.empty() ? std::nullopt : std::optional(picked.front()));
  }
  void chooseFolders(const std::string &,
                     std::function<void(std::optional<std::vector<std::string>>)> done) override {
    done(picked);
  }
};

class SettingsWindowTest : public ::testing::Test, protected bltest::ShellWindow {
protected:
  // Over the settings `made` makes once the application stands, else the fakes' own.
  explicit SettingsWindowTest(const std::function<std::shared_ptr<Prefs>()> &made = nullptr) {
    if (made)
      fakes.prefs = made();
    fakes.prefs->setHasSeenWelcome(true);
    Shell::followStoredAppearance(fakes.prefs);
    ModelEnv env = fakes.env();
    env.desktop.folders = chooser;
    makeShell(std::move(env));
  }

  void openOverAScan() {
    ASSERT_NO_FATAL_FAILURE(showWindow());
    // The window shown is the active one, as on a desktop; nothing in it is clicked.
    window->requestActivate();
    ASSERT_TRUE(bltest::windowActive(window));
    bltest::showTree(*model, tree);
    fakes.executor->runUntilIdle();
    QCoreApplication::processEvents();
  }

  std::shared_ptr<ScanTree> tree =
      buildTree("/home/tester", {file("docs/a.bin", 400000), folder("docs"), file("b.bin", 900)});
  std::shared_ptr<PickedFolders> chooser = std::make_shared<PickedFolders>();
};

} // namespace

TEST_F(SettingsWindowTest, CtrlCommaOpensOneSettingsWindowWithItsThreeTabsInLightAndDark) {
  openOverAScan();
  const std::string home = fakes.user->home;
  shell->settingsPresenter().addChosenFolders({home + "/Videos", "/srv/backups", home + "/.cache"});
  fakes.executor->runUntilIdle(); // stored off the main thread
  // One written by hand that names no folder: listed, marked as not applied.
  std::vector<std::string> stored = fakes.prefs->exclusions();
  stored.push_back("Downloads/old");
  ASSERT_EQ(fakes.prefs->setExclusions(stored), 0);
  shell->settingsPresenter().reload();

  QQuickWindow *settings = openSettings();
  ASSERT_NE(settings, nullptr);
  bltest::WindowDriver panel = driverOf(settings);
  const auto click = [&](const char *name) {
    panel.click(panel.find(QString::fromLatin1(name), bltest::Seen::any));
  };
  EXPECT_EQ(settings->width(), 520);
  EXPECT_EQ(settings->title(), QStringLiteral("Settings"));
  // A second open fronts the same window.
  EXPECT_EQ(shell->openSettingsWindow(), settings);
  // Without an update controller the Updates section stays out.
  QQuickItem *updates = findItem(settings->contentItem(), QStringLiteral("updatesSection"));
  ASSERT_NE(updates, nullptr);
  EXPECT_FALSE(updates->isVisible());
  EXPECT_FALSE(shell->windowModel().updatesShown());

  const bool startedDark = QuickTheme::instance()->dark();
  for (const bool dark : {false, true}) {
    const std::string look = dark ? "dark" : "light";
    click("settingsTab0");
    if (dark) {
      // Dark through the picker reaches every window at once.
      click("appearance2");
      EXPECT_EQ(fakes.prefs->appearance(), AppearanceChoice::dark);
      EXPECT_TRUE(QuickTheme::instance()->dark());
    } else {
      click("appearance1");
      EXPECT_FALSE(QuickTheme::instance()->dark());
    }
    const QColor mainColour = window->property("color").value<QColor>();
    EXPECT_EQ(mainColour.lightness() < 128, dark) << look;
    EXPECT_EQ(settings->property("color").value<QColor>().lightness() < 128, dark) << look;
    panel.screenshot(shotFile("settings-general-" + look + ".png"));
    click("settingsTab1");
    EXPECT_EQ(shell->settingsPresenter().currentTab(), 1);
    click("exclusionRow");
    EXPECT_TRUE(shell->settingsPresenter().canRemove());
    QQuickItem *note = findItem(settings->contentItem(), QStringLiteral("exclusionNote"));
    ASSERT_NE(note, nullptr);
    panel.screenshot(shotFile("settings-exclusions-" + look + ".png"));
    click("settingsTab2");
    panel.screenshot(shotFile("settings-about-" + look + ".png"));
    QQuickItem *version = findItem(settings->contentItem(), QStringLiteral("versionLine"));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->property("text").toString(),
              QString::fromStdString("Version " + ModelEnv::appVersion()));
  }
  (void)startedDark;
  shot("settings-main-dark.png");

  // Escape closes (hides) it; opened again it comes back on the tab last shown.
  QTest::keyClick(settings, Qt::Key_Escape);
  EXPECT_FALSE(settings->isVisible());
  window->requestActivate();
  ASSERT_TRUE(bltest::windowActive(window));
  QTest::keyClick(window, Qt::Key_Comma, Qt::ControlModifier);
  EXPECT_TRUE(settings->isVisible());
  EXPECT_EQ(shell->settingsPresenter().currentTab(), 2);
}

TEST_F(SettingsWindowTest, AboutBaylarkOpensTheAboutTab) {
  openOverAScan();
  shell->windowModel().openSettings(2);
  QQuickWindow *settings = shell->settingsWindow();
  ASSERT_NE(settings, nullptr);
  ASSERT_TRUE(bltest::windowExposed(settings));
  EXPECT_EQ(shell->settingsPresenter().currentTab(), 2);
  // The default build's links are the project's own, each one shown.
  QStringList shown;
  const std::function<void(QQuickItem *)> collect = [&](QQuickItem *item) {
    if (item->objectName() == QStringLiteral("aboutLink") && item->isVisible())
      shown << item->property("text").toString();
    for (QQuickItem *child : item->childItems())
      collect(child);
  };
  collect(settings->contentItem());
  EXPECT_EQ(shown, (QStringList{"Website", "Privacy", "Support"}));
}

// The open settings window shows what is stored as it changes outside it: an exclusion written
// by hand into the file while the Exclusions tab shows (and kept through the tab's own "+" and
// "−"), and the alerts and login switches flipped on Storage Weather.
TEST_F(SettingsWindowTest, TheOpenSettingsWindowFollowsChangesMadeOutsideIt) {
  openOverAScan();
  ASSERT_EQ(fakes.prefs->setExclusions({"/srv/first"}), 0);
  QQuickWindow *settings = openSettings();
  ASSERT_NE(settings, nullptr);
  bltest::WindowDriver panel = driverOf(settings);
  panel.click(panel.find(QStringLiteral("settingsTab1"), bltest::Seen::any));
  SettingsPresenter &shown = shell->settingsPresenter();
  const auto rows = [&] {
    std::vector<std::string> paths;
    for (int i = 0; i < shown.exclusionRows()->count(); ++i)
      paths.push_back(shown.exclusionRows()->get(i).value("path").toString().toStdString());
    return paths;
  };
  struct Case {
    const char *name;
    std::function<void()> change;     // made outside the window
    std::function<bool()> shownThere; // what the window shows of it
    std::function<void()> check = {}; // after it showed
  };
  const std::vector<Case> cases = {
      {"an exclusion added to the file by hand",
       [&] {
         std::string text = bltest::readFile(Prefs::filePath());
         const std::string key = "exclusions=/srv/first";
         ASSERT_NE(text.find(key), std::string::npos) << text;
         text.insert(text.find(key) + key.size(), ", /srv/by-hand");
         bltest::writeFile(Prefs::filePath(), text);
       },
       [&] {
         return rows() == std::vector<std::string>{"/srv/first", "/srv/by-hand"};
       },
       [&] {
         panel.screenshot(shotFile("settings-exclusions-edited-by-hand.png"));
         chooser->picked = {"/opt/added"};
         panel.click(panel.find(QStringLiteral("addFolderButton")));
         EXPECT_EQ(fakes.prefs->exclusions(),
                   (std::vector<std::string>{"/opt/added", "/srv/by-hand", "/srv/first"}));
         shown.setSelection(QStringLiteral("/srv/first"));
         panel.settle();
         panel.click(panel.find(QStringLiteral("removeFolderButton")));
         EXPECT_EQ(fakes.prefs->exclusions(),
                   (std::vector<std::string>{"/opt/added", "/srv/by-hand"}))
             << "the hand edit outlives the tab's own changes";
         EXPECT_EQ(rows(), fakes.prefs->exclusions());
       }},
      {"open at login switched on in Storage Weather",
       [&] { shell->windowModel().trendsPresenter()->setOpenAtLogin(true); },
       [&] { return shown.openAtLogin(); },
       [&] {
         EXPECT_TRUE(openAtLogin());
         panel.click(panel.find(QStringLiteral("settingsTab0"), bltest::Seen::any));
         QQuickItem *toggle = panel.find(QStringLiteral("openAtLoginSwitch"));
         ASSERT_NE(toggle, nullptr);
         EXPECT_TRUE(toggle->property("checked").toBool());
         panel.click(toggle); // and off again from here: Storage Weather shows it
         EXPECT_FALSE(openAtLogin());
         EXPECT_FALSE(shell->windowModel().trendsPresenter()->loginOn());
       }},
      {"alerts asked for in Storage Weather, with no notification service to answer",
       [&] { shell->windowModel().trendsPresenter()->setAlerts(true); },
       [&] { return !shown.alertsCaption().isEmpty(); },
       [&] {
         EXPECT_FALSE(shown.alerts());
         EXPECT_EQ(shown.alertsCaption(), shell->windowModel().trendsPresenter()->alertsMessage());
         QQuickItem *caption = panel.find(QStringLiteral("alertsCaption"));
         ASSERT_NE(caption, nullptr);
         EXPECT_EQ(caption->property("text").toString(), shown.alertsCaption());
         panel.screenshot(shotFile("settings-general-alerts-refused.png"));
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    ASSERT_TRUE(bltest::waitUntil([&] {
      panel.settle();
      return c.shownThere();
    }));
    if (c.check)
      c.check();
  }
}

// A settings file Baylark cannot use as it stands (here larger than it reads): the main window
// says so once, with where it is; the settings window shows why above its pages, in light and
// dark; and only its button, the user's word, sets the file aside, after which it says where.
TEST_F(SettingsWindowTest, ASettingsFileThatCannotBeUsedIsSetAsideOnlyOnTheUsersWord) {
  openOverAScan();
  std::string big = "[General]\nexclusions=/srv/keep\nhasSeenWelcome=true\n";
  while (big.size() <= Prefs::readLimit)
    big += "; a comment to pad the file out, long enough to need no other\n";
  bltest::writeFile(Prefs::filePath(), big);
  ASSERT_TRUE(fakes.prefs->held());
  fakes.executor->runUntilIdle();
  QCoreApplication::processEvents();
  ASSERT_TRUE(model->toastText());
  EXPECT_TRUE(model->toastText()->contains(QString::fromStdString(Prefs::filePath())))
      << model->toastText()->toStdString();
  shot("settings-held-toast.png");

  QQuickWindow *settings = openSettings();
  ASSERT_NE(settings, nullptr);
  bltest::WindowDriver panel = driverOf(settings);
  const auto click = [&](const char *name) {
    panel.click(panel.find(QString::fromLatin1(name), bltest::Seen::any));
  };
  QQuickItem *held = findItem(settings->contentItem(), QStringLiteral("heldText"));
  ASSERT_NE(held, nullptr);
  EXPECT_TRUE(held->isVisible());
  EXPECT_TRUE(
      held->property("text").toString().contains(QString::fromStdString(Prefs::filePath())));
  // Before the button, what the fresh file would hold: what was read of the file.
  QQuickItem *note = findItem(settings->contentItem(), QStringLiteral("afreshNote"));
  ASSERT_NE(note, nullptr);
  EXPECT_TRUE(note->isVisible());
  EXPECT_TRUE(note->property("text").toString().contains(
      QStringLiteral("holding 1 exclusion and 1 other setting")))
      << note->property("text").toString().toStdString();
  for (const bool dark : {false, true}) {
    click("settingsTab0");
    click(dark ? "appearance2" : "appearance1");
    panel.screenshot(shotFile(std::string("settings-held-") + (dark ? "dark" : "light") + ".png"));
  }
  EXPECT_EQ(bltest::readFile(Prefs::filePath()), big) << "nothing changed unasked";

  click("startAfreshButton");
  ASSERT_TRUE(bltest::waitUntil([&] {
    fakes.executor->runUntilIdle();
    return !shell->settingsPresenter().afreshMessage().isEmpty();
  }));
  EXPECT_FALSE(held->isVisible());
  const QString told = shell->settingsPresenter().afreshMessage();
  EXPECT_TRUE(told.contains(QString::fromStdString(Prefs::filePath() + ".unreadable-")))
      << told.toStdString();
  // After it, what the fresh file holds: the appearance chosen meanwhile too.
  EXPECT_TRUE(
      told.contains(QStringLiteral("The fresh file holds 1 exclusion and 2 other settings")))
      << told.toStdString();
  EXPECT_EQ(fakes.prefs->exclusions(), std::vector<std::string>{"/srv/keep"});
  std::vector<std::string> kept;
  const std::string folder = parentFolder(Prefs::filePath());
  for (const std::string &name : listFolder(folder).value_or(std::vector<std::string>{}))
    if (name.starts_with("Baylark.conf.unreadable-"))
      kept.push_back(folder + "/" + name);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(bltest::readFile(kept[0]) == big) << "kept whole";
  EXPECT_FALSE(fakes.prefs->held());
  panel.screenshot(shotFile("settings-afresh-dark.png"));
}

// The settings folder a link to a disk not mounted: the settings window says so and how to mend
// it, and offers no set-aside, since nothing stands there to set aside.
TEST_F(SettingsWindowTest, ASettingsFolderLinkedToADiskNotMountedOffersNothingToSetAside) {
  openOverAScan();
  const std::string folder = parentFolder(Prefs::filePath());
  std::filesystem::remove_all(folder);
  std::filesystem::create_symlink("/nonexistent-disk/Baylark", folder);
  ASSERT_TRUE(bltest::waitUntil([&] {
    fakes.executor->runUntilIdle();
    QCoreApplication::processEvents();
    return fakes.prefs->held().has_value();
  }));
  EXPECT_EQ(fakes.prefs->held()->why, Prefs::Unusable::danglingLink);

  QQuickWindow *settings = openSettings();
  ASSERT_NE(settings, nullptr);
  bltest::WindowDriver panel = driverOf(settings);
  QQuickItem *held = findItem(settings->contentItem(), QStringLiteral("heldText"));
  ASSERT_NE(held, nullptr);
  EXPECT_TRUE(held->isVisible());
  EXPECT_TRUE(held->property("text").toString().contains(QStringLiteral("mend the link")))
      << held->property("text").toString().toStdString();
  for (const char *name : {"startAfreshButton", "afreshNote"}) {
    QQuickItem *item = findItem(settings->contentItem(), QString::fromLatin1(name));
    ASSERT_NE(item, nullptr) << name;
    EXPECT_FALSE(item->isVisible()) << name;
  }
  for (const bool dark : {false, true}) {
    panel.click(panel.find(QStringLiteral("settingsTab0"), bltest::Seen::any));
    panel.click(
        panel.find(QString::fromLatin1(dark ? "appearance2" : "appearance1"), bltest::Seen::any));
    panel.screenshot(
        shotFile(std::string("settings-link-nowhere-") + (dark ? "dark" : "light") + ".png"));
  }
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(folder)))
      << "nothing made through the link";
}

namespace {

// The object name of what has the keys in `shown`.
QString keysIn(QQuickWindow *shown) {
  QQuickItem *focus = shown->activeFocusItem();
  return focus ? focus->objectName() : QString();
}

// Whether the kit's ring shows around `control`.
bool ringAround(QQuickItem *control) {
  for (QQuickItem *around = control; around; around = around->parentItem())
    for (QQuickItem *child : around->childItems())
      if (child->objectName() == QStringLiteral("focusRing") && child->isVisible())
        return true;
  return false;
}

} // namespace

// The Exclusions list by keys alone, in light and dark: Tab reaches it with its ring, Down
// selects the first row ("−" follows), Delete takes it out of the file. Closed and opened again,
// the keys are where they were, with their ring.
TEST_F(SettingsWindowTest, AnExclusionIsRemovedByKeysAlone) {
  openOverAScan();
  for (const bool dark : {false, true}) {
    const std::string look = dark ? "dark" : "light";
    SCOPED_TRACE(look);
    ASSERT_EQ(fakes.prefs->setAppearance(dark ? AppearanceChoice::dark : AppearanceChoice::light),
              0);
    // Each time two others: the selection of the time before stays as it was.
    const std::string first = "/srv/" + look + "-1", second = "/srv/" + look + "-2";
    ASSERT_EQ(fakes.prefs->setExclusions({first, second}), 0);
    window->requestActivate();
    ASSERT_TRUE(bltest::windowActive(window));
    QQuickWindow *settings = openSettings();
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(bltest::windowActive(settings));
    bltest::WindowDriver panel = driverOf(settings);
    panel.settle();
    SettingsPresenter &shown = shell->settingsPresenter();
    if (shown.currentTab() != 1) {
      // From the first control back to the tabs, and on to Exclusions.
      for (int i = 0; i < 10 && keysIn(settings) != QStringLiteral("settingsTabs"); ++i)
        panel.key(Qt::Key_Backtab, Qt::ShiftModifier);
      ASSERT_EQ(keysIn(settings), QStringLiteral("settingsTabs"));
      panel.key(Qt::Key_Right);
      ASSERT_EQ(shown.currentTab(), 1);
    }
    // The list is one Tab stop: the keys go to it (its row takes them for it).
    QQuickItem *list = findItem(settings->contentItem(), QStringLiteral("exclusionList"));
    ASSERT_NE(list, nullptr);
    for (int i = 0; i < 10 && !list->hasActiveFocus(); ++i)
      panel.key(Qt::Key_Tab);
    ASSERT_TRUE(list->hasActiveFocus()) << keysIn(settings).toStdString();
    EXPECT_TRUE(ringAround(list));
    if (!dark) {
      EXPECT_FALSE(shown.canRemove());
    }
    panel.key(Qt::Key_Down);
    EXPECT_EQ(shown.selection(), QString::fromStdString(first));
    EXPECT_TRUE(shown.canRemove()) << "\u2212 follows the selection";
    panel.screenshot(shotFile("settings-exclusions-keys-" + look + ".png"));
    panel.key(Qt::Key_Delete);
    ASSERT_TRUE(bltest::waitUntil([&] {
      panel.settle();
      return fakes.prefs->exclusions() == std::vector<std::string>{second};
    }));
    EXPECT_EQ(bltest::readFile(Prefs::filePath()).find(first), std::string::npos)
        << "gone from the file";
    EXPECT_EQ(shown.exclusionRows()->count(), 1);

    for (int i = 0; i < 10 && keysIn(settings) != QStringLiteral("rescanButton"); ++i)
      panel.key(Qt::Key_Tab);
    ASSERT_EQ(keysIn(settings), QStringLiteral("rescanButton"));
    panel.key(Qt::Key_Escape);
    ASSERT_FALSE(settings->isVisible());
    window->requestActivate();
    ASSERT_TRUE(bltest::windowActive(window));
    ASSERT_EQ(openSettings(), settings);
    ASSERT_TRUE(bltest::windowActive(settings));
    panel.atRest();
    EXPECT_EQ(keysIn(settings), QStringLiteral("rescanButton"));
    EXPECT_TRUE(ringAround(settings->activeFocusItem())) << "opened again, with its ring";
    panel.screenshot(shotFile("settings-exclusions-reopened-" + look + ".png"));
    panel.key(Qt::Key_Escape);
  }
}

// Settings opened from the Collector's "Settings…" (nothing can be removed while the settings
// file does not read whole), in light and dark: the keys on its first control, drawn with the
// ring, the first time and the next.
TEST_F(SettingsWindowTest, SettingsOpenedFromTheCollectorsLinkShowsWhereTheKeysAre) {
  openOverAScan();
  std::filesystem::remove_all(parentFolder(Prefs::filePath())); // a link another test left
  bltest::writeFile(Prefs::filePath(), "[General]\nhasSeenWelcome=true\nnot a setting\n");
  model->collect(*tree->find("/home/tester/b.bin"));
  ui.atRest();
  ASSERT_TRUE(model->removalsRefused());
  for (const bool dark : {false, true}) {
    const std::string look = dark ? "dark" : "light";
    SCOPED_TRACE(look);
    ASSERT_EQ(fakes.prefs->setAppearance(dark ? AppearanceChoice::dark : AppearanceChoice::light),
              0);
    window->requestActivate();
    ASSERT_TRUE(bltest::windowActive(window));
    ui.atRest();
    QQuickItem *link = item("refusedSettings", bltest::Seen::shown);
    ASSERT_NE(link, nullptr);
    ui.click(link);
    QQuickWindow *settings = shell->settingsWindow();
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(bltest::windowExposed(settings));
    ASSERT_TRUE(bltest::windowActive(settings));
    bltest::WindowDriver panel = driverOf(settings);
    panel.atRest();
    QQuickItem *keys = settings->activeFocusItem();
    ASSERT_NE(keys, nullptr);
    EXPECT_NE(keys, settings->contentItem());
    EXPECT_TRUE(ringAround(keys)) << keysIn(settings).toStdString();
    panel.screenshot(shotFile("settings-from-collector-" + look + ".png"));
    panel.key(Qt::Key_Escape);
    ASSERT_FALSE(settings->isVisible());
  }
}

namespace {

// The settings as the application makes them: their file read and written on their own thread,
// never on the window's; that thread's clock is the test's, so the file's moment away lasts for
// as long as the test does.
class SettingsWindowAwayTest : public SettingsWindowTest {
protected:
  SettingsWindowAwayTest() : SettingsWindowTest(handedOff) {}
  static std::shared_ptr<Prefs> handedOff() {
    static bltest::HeldSettingsClock clock;
    auto prefs = std::make_shared<Prefs>(std::make_shared<SettingsThread>(clock));
    prefs->handFileToSettingsThread();
    return prefs;
  }
};

} // namespace

// The settings file away for a moment (moved out by a sync tool, GNU Stow, a checkout) and
// changes made meanwhile in the settings window, in light and dark: beside each, the window says
// it waits for the file and is lost if Baylark quits first; nothing is made at the file's name;
// the file back takes them, and the words go.
TEST_F(SettingsWindowAwayTest, AChangeWhileTheSettingsFileIsAwaySaysItWaitsBesideIt) {
  ASSERT_TRUE(bltest::waitUntil([&] {
    return fakes.prefs->readYet() &&
           bltest::readFile(Prefs::filePath()).find("hasSeenWelcome") != std::string::npos;
  }));
  openOverAScan();
  const std::string file = Prefs::filePath();
  bltest::TempDir elsewhere;
  ASSERT_EQ(::rename(file.c_str(), (elsewhere / "Baylark.conf").c_str()), 0);
  chooser->picked = {"/srv/backups"};

  QQuickWindow *settings = openSettings();
  ASSERT_NE(settings, nullptr);
  bltest::WindowDriver panel = driverOf(settings);
  const auto click = [&](const char *name) {
    panel.click(panel.find(QString::fromLatin1(name), bltest::Seen::any));
  };
  SettingsPresenter &shown = shell->settingsPresenter();
  click("settingsTab0");
  click("playSoundsSwitch");
  ASSERT_TRUE(bltest::waitUntil([&] {
    fakes.executor->runUntilIdle();
    return shown.waitingNotes().contains(QStringLiteral("playSounds"));
  }));
  // The words under the rows of the tab shown.
  const auto notesShown = [&] {
    QStringList texts;
    std::function<void(QQuickItem *)> look = [&](QQuickItem *item) {
      if (item->objectName() == QStringLiteral("settingNote") && item->isVisible())
        texts.append(item->property("text").toString());
      for (QQuickItem *child : item->childItems())
        look(child);
    };
    look(settings->contentItem());
    return texts;
  };
  for (const bool dark : {false, true}) {
    const std::string look = dark ? "dark" : "light";
    click("settingsTab0");
    click(dark ? "appearance2" : "appearance1");
    ASSERT_TRUE(bltest::waitUntil([&] {
      fakes.executor->runUntilIdle();
      return notesShown().size() == 2; // play sounds and the appearance
    }));
    for (const QString &text : notesShown())
      EXPECT_TRUE(text.contains(QStringLiteral("lost if Baylark quits first"))) << look;
    QQuickItem *held = findItem(settings->contentItem(), QStringLiteral("heldText"));
    ASSERT_NE(held, nullptr);
    EXPECT_TRUE(held->property("text").toString().contains(QStringLiteral("went missing")))
        << held->property("text").toString().toStdString();
    panel.screenshot(shotFile("settings-away-general-" + look + ".png"));
    click("settingsTab1");
    if (!dark)
      click("addFolderButton");
    QQuickItem *waiting = findItem(settings->contentItem(), QStringLiteral("exclusionsWaiting"));
    ASSERT_NE(waiting, nullptr);
    ASSERT_TRUE(bltest::waitUntil([&] {
      fakes.executor->runUntilIdle();
      return waiting->isVisible();
    }));
    EXPECT_TRUE(waiting->property("text").toString().contains(QStringLiteral("waits for")));
    panel.screenshot(shotFile("settings-away-exclusions-" + look + ".png"));
  }
  EXPECT_FALSE(pathExists(file)) << "nothing made at the name";
  EXPECT_TRUE(model->removalsRefused()) << "no Free while the exclusions are unknown";

  ASSERT_EQ(::rename((elsewhere / "Baylark.conf").c_str(), file.c_str()), 0);
  ASSERT_TRUE(bltest::waitUntil([&] {
    fakes.executor->runUntilIdle();
    return shown.waitingNotes().isEmpty() &&
           bltest::readFile(file).find("/srv/backups") != std::string::npos;
  }));
  const std::string text = bltest::readFile(file);
  EXPECT_NE(text.find("hasSeenWelcome=true"), std::string::npos) << text;
  EXPECT_NE(text.find("playSounds=false"), std::string::npos) << text;
  EXPECT_NE(text.find("appearance=dark"), std::string::npos) << text;
  EXPECT_TRUE(notesShown().isEmpty());
  panel.screenshot(shotFile("settings-away-back-dark.png"));
}
