#include <gtest/gtest.h>

#include <functional>

#include <QTest>
#include <filesystem>

#include "Prefs.h"
#include "support/ShellWindow.h"
#include "support/ShownTree.h"
#include "support/TreeBuilder.h"
#include "support/WaitForWindow.h"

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

class SettingsWindowTest : public ::testing::Test, protected bltest::ShellWindow {
protected:
  SettingsWindowTest() {
    fakes.prefs->setHasSeenWelcome(true);
    Shell::followStoredAppearance(fakes.prefs);
    makeShell();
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
};

} // namespace

TEST_F(SettingsWindowTest, CtrlCommaOpensOneSettingsWindowWithItsThreeTabsInLightAndDark) {
  openOverAScan();
  const std::string home = fakes.user->home;
  shell->settingsPresenter().addChosenFolders({home + "/Videos", "/srv/backups", home + "/.cache"});
  // One written by hand that names no folder: listed, marked as not applied.
  std::vector<std::string> stored = fakes.prefs->exclusions();
  stored.push_back("Downloads/old");
  ASSERT_EQ(fakes.prefs->setExclusions(stored), 0);
  shell->settingsPresenter().reload();

  QTest::keyClick(window, Qt::Key_Comma, Qt::ControlModifier);
  QQuickWindow *settings = shell->settingsWindow();
  ASSERT_NE(settings, nullptr);
  ASSERT_TRUE(bltest::windowExposed(settings));
  bltest::WindowDriver panel{[settings] { return settings; }, fakes.executor.get()};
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
