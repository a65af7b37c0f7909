#include <gtest/gtest.h>

#include "AppsPresenter.h"
#include "TrashMover.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "support/FolderApps.h"
#include "support/ShellWindow.h"
#include "support/ShownTree.h"
#include "support/TempDir.h"
#include "support/TreeBuilder.h"
#include "support/WaitUntil.h"

using namespace baylark;
using bltest::file;
using bltest::writeFile;

// The Uninstall Apps screen in the real window over a scanned fixture, under an X server of its
// own, reached as a user reaches it: the sidebar's row, then keys with no click before. Its
// apps and leftovers are files in the test's own home. Screenshots in light and dark (and the
// confirmation in light) go under the build folder.
namespace {

class AppsWindow : public bltest::ShellWindowIn {
protected:
  AppsWindow() {
    fakes.user->home = home.path();
    addApp("org.example.Frobnicator", "Frobnicator", 3'500'000, "2.4.1");
    addApp("org.example.Quux", "Quux Viewer", 1'200'000, "");
    addApp("org.example.Atlas", "Atlas", 800'000, "0.9");
    writeFile(home / ".cache/org.example.Frobnicator/cache.bin", std::string(600'000, 'c'));
    writeFile(home / ".config/org.example.Frobnicator/settings.ini", "a=1\n");
    writeFile(home / ".local/share/org.example.Frobnicator/data.bin", std::string(90'000, 'd'));
    // One app the package manager owns: counted in the footer, never listed.
    writeFile(home / "usr-share/applications/org.example.Editor.desktop",
              "[Desktop Entry]\nType=Application\nName=Editor\nExec=editor\n");
    locations.folders.push_back({home / "usr-share/applications", AppFolderKind::desktop});
    locations.distributionFolders = {home / "usr-share/applications"};

    ModelEnv env = fakes.env();
    env.appLocations = [this](const std::string &) { return locations; };
    env.trash = std::make_shared<FreedesktopTrash>(paths::xdgDataHome() + "/Trash", ::getuid());
    env.journalFile = home / ".local/share/Baylark/journal.json";
    makeShell(env);
  }
  ~AppsWindow() override { close(); }

  void addApp(const std::string &id, const std::string &name, size_t bytes,
              const std::string &version) {
    bltest::addFolderApp(home, id, name, bytes, version);
  }
  AppsPresenter &apps() const { return *shell->windowModel().appsPresenter(); }

  bltest::TempDir home;
  AppLocations locations = bltest::folderAppLocations(home);
};

} // namespace

TEST_P(AppsWindow, TheSidebarOpensTheAppsAndKeysWorkThemWithoutAClick) {
  openWindow();
  bltest::showTree(*model, bltest::buildTree(home.path(), {file("Photos/beach.jpg", 2'500'000),
                                                           file("notes.txt", 40'000)}));
  ASSERT_TRUE(ui.show());

  clickSidebar("Uninstall Apps");
  ASSERT_EQ(route(), QStringLiteral("apps"));
  ASSERT_EQ(apps().content(), AppsPresenter::Content::Apps);
  EXPECT_EQ(apps().appRowModel()->count(), 3);
  EXPECT_EQ(apps().footerText(),
            QString::fromUtf8("1 app is managed by the system's package manager or Flatpak and "
                              "can\u2019t be removed here."));
  ASSERT_NE(item(QStringLiteral("appRow:Frobnicator")), nullptr);

  // Keys, no click: the search takes what is typed, Tab walks to the rows, Space expands one.
  ui.type("frob");
  EXPECT_EQ(apps().query(), QStringLiteral("frob"));
  EXPECT_EQ(apps().appRowModel()->count(), 1);
  ASSERT_TRUE(tabTo(QStringLiteral("appRowButton"), 4)) << "Tab reaches the row";
  ui.key(Qt::Key_Space);
  EXPECT_EQ(apps().panelState(), AppsPresenter::Panel::Leftovers);
  // Shift+Tab walks back to the search; emptied, it shows every app with the row still open.
  for (int i = 0; i < 4 && focused() != QStringLiteral("appsSearchField"); ++i)
    ui.key(Qt::Key_Backtab, Qt::ShiftModifier);
  ASSERT_EQ(focused(), QStringLiteral("appsSearchField"));
  for (int i = 0; i < 4; ++i)
    ui.key(Qt::Key_Backspace);
  EXPECT_EQ(apps().appRowModel()->count(), 3);
  ASSERT_NE(item(QStringLiteral("leftoversList")), nullptr);
  shot("apps");

  if (appearance() != "light")
    return;
  // Its confirm button is "Move to Trash".
  cancelByKeys(
      "uninstallApp", [this] { return apps().confirmation().shown; }, "apps-confirm");
  EXPECT_TRUE(pathExists(home / "Applications/Frobnicator"));
}

// An app whose id, window class and program all say "editor", beside a packaged app whose id
// ends with "Editor" too: the folders named so are listed for review, unchecked, under a note,
// never "Nothing left behind". A removed app's row shows its panel's total and says what the
// panel lists.
TEST_P(AppsWindow, GenericNamesAreListedForReviewAndARemovedAppsRowShowsItsPanelsTotal) {
  const std::string editor = home / ".local/opt/editor/editor";
  writeFile(editor, "#!/bin/sh\n");
  writeFile(home / ".local/opt/editor/lib.bin", std::string(2'000'000, 'e'));
  writeFile(bltest::folderAppEntry(home, "dev.example.Editor"),
            "[Desktop Entry]\nType=Application\nName=Editor\nExec=\"" + editor +
                "\" %F\nStartupWMClass=editor\n");
  writeFile(home / ".config/editor/settings.json", std::string(28'000, 's'));
  writeFile(home / ".local/share/editor/state.db", std::string(300'000, 's'));
  locations.ownAppFolders.push_back(home / ".local/opt");
  writeFile(bltest::folderAppEntry(home, "org.example.Tuner"),
            "[Desktop Entry]\nType=Application\nName=Tuner\nExec=\"" +
                home / "Applications/Tuner/tuner" + "\"\n");
  writeFile(home / ".local/share/org.example.Tuner/presets.db", std::string(944'000, 't'));
  writeFile(home / ".cache/org.example.Tuner/waves.bin", std::string(839'000, 't'));
  writeFile(home / ".config/org.example.Tuner/tuner.ini", std::string(21'000, 't'));
  openWindow();
  bltest::showTree(*model, bltest::buildTree(home.path(), {file("notes.txt", 40'000)}));
  ASSERT_TRUE(ui.show());
  clickSidebar("Uninstall Apps");
  ASSERT_EQ(route(), QStringLiteral("apps"));
  const auto row = [&](const QString &name) {
    for (const QVariant &each : apps().appRows())
      if (each.toMap().value("name").toString() == name)
        return each.toMap();
    return QVariantMap();
  };
  const QVariantMap tuner = row(QStringLiteral("Tuner"));
  ASSERT_FALSE(tuner.isEmpty());
  EXPECT_EQ(tuner.value("lastUse").toString(),
            QStringLiteral("Removed: left its menu entry and 3 items behind"));
  ASSERT_TRUE(tuner.value("sizeKnown").toBool());
  apps().toggle(tuner.value("path").toString());
  ui.atRest();
  EXPECT_EQ(apps().totalText(), tuner.value("size").toString() + QStringLiteral(" in total"))
      << "the row and its panel: one total";
  EXPECT_EQ(row(QStringLiteral("Tuner")).value("size"), tuner.value("size"));
  shot("apps-removed");

  // Beside the packaged Editor, its row goes by its folder's name.
  const QVariantMap editorRow = row(QStringLiteral("editor"));
  ASSERT_FALSE(editorRow.isEmpty());
  apps().toggle(editorRow.value("path").toString());
  ui.atRest();
  ASSERT_EQ(apps().panelState(), AppsPresenter::Panel::Leftovers);
  EXPECT_EQ(
      apps().reviewNote(),
      QString::fromUtf8("Items named \u201Ceditor\u201D were not matched: the name is too "
                        "generic to be sure they belong to Editor. Switch on those that do."));
  int review = 0;
  for (const QVariant &leftover : apps().leftoverRows()) {
    const QVariantMap values = leftover.toMap();
    EXPECT_TRUE(values.value("review").toBool())
        << values.value("shownPath").toString().toStdString();
    EXPECT_FALSE(values.value("checked").toBool());
    ++review;
  }
  EXPECT_EQ(review, 2);
  const QString before = apps().totalText();
  // Switched on by its checkbox, it counts, and goes with an uninstall.
  const QString config = QString::fromStdString(home / ".config/editor");
  apps().setLeftoverOn(config, true);
  EXPECT_NE(apps().totalText(), before);
  apps().setLeftoverOn(config, false);
  EXPECT_EQ(apps().totalText(), before);
  ASSERT_NE(item(QStringLiteral("leftoversReviewNote"), bltest::Seen::shown), nullptr);
  shot("apps-review");
  // The keys on a row not matched: its ring goes round the row, clear of the note inside it.
  ASSERT_TRUE(tabTo(QStringLiteral("leftoverCheck")));
  QQuickItem *box = window->activeFocusItem();
  QQuickItem *ring = bltest::findShownItem(box, QStringLiteral("focusRing"));
  QQuickItem *note = bltest::findShownItem(box, QStringLiteral("notMatched"));
  ASSERT_NE(ring, nullptr);
  ASSERT_NE(note, nullptr);
  const QRectF inside = bltest::sceneRect(ring).adjusted(3, 3, -3, -3);
  EXPECT_TRUE(inside.contains(bltest::sceneRect(note)))
      << "the note " << bltest::sceneRect(note).right() << " inside the ring " << inside.right();
  shot("apps-review-ring");
  // The keys on the app's own row: its ring ends above the note that opens the panel.
  ui.key(Qt::Key_Tab, Qt::ShiftModifier);
  ASSERT_EQ(focused(), QStringLiteral("appRowButton"));
  QQuickItem *rowRing =
      bltest::findShownItem(window->activeFocusItem(), QStringLiteral("focusRing"));
  ASSERT_NE(rowRing, nullptr);
  const QRectF noteLine = bltest::sceneRect(item(QStringLiteral("leftoversReviewNote")));
  EXPECT_LT(bltest::sceneRect(rowRing).bottom(), noteLine.top())
      << "the ring's foot " << bltest::sceneRect(rowRing).bottom() << ", the note's top "
      << noteLine.top();
  shot("apps-row-ring");
}

// The app of the middle row uninstalled by the keys alone: its panel closes over the keys and
// they stay on its row; when the row goes, the row that takes its place has them, with its ring,
// and Return works it.
TEST_P(AppsWindow, TheKeysGoToTheNextRowWhenAnUninstalledRowGoes) {
  openWindow();
  bltest::showTree(*model, bltest::buildTree(home.path(), {file("notes.txt", 40'000)}));
  ASSERT_TRUE(ui.show());
  ASSERT_TRUE(returnOnSidebarRow(QStringLiteral("Uninstall Apps")));
  ASSERT_EQ(apps().content(), AppsPresenter::Content::Apps);
  const auto keysOn = [&](const char *name) {
    QQuickItem *row = item(QStringLiteral("appRow:") + name);
    for (QQuickItem *up = window->activeFocusItem(); up; up = up->parentItem())
      if (row && up == row)
        return true;
    return false;
  };
  ASSERT_EQ(apps().appRowModel()->get(1).value("name").toString(), QStringLiteral("Quux Viewer"));
  for (int i = 0; i < 12 && !keysOn("Quux Viewer"); ++i)
    ui.key(Qt::Key_Tab);
  ASSERT_EQ(focused(), QStringLiteral("appRowButton"));
  ui.key(Qt::Key_Space);
  ASSERT_TRUE(tabTo(QStringLiteral("uninstallApp")));
  ui.key(Qt::Key_Return);
  ASSERT_TRUE(apps().confirmation().shown);
  ui.key(Qt::Key_Return);
  ASSERT_TRUE(bltest::waitUntil([&] {
    ui.settle();
    return apps().appRowModel()->count() == 2 && model->uninstalling().empty();
  })) << model->toastText().value_or(QString()).toStdString();
  ui.atRest();
  EXPECT_FALSE(pathExists(bltest::folderAppEntry(home, "org.example.Quux")));
  EXPECT_EQ(focused(), QStringLiteral("appRowButton"));
  EXPECT_TRUE(keysOn("Atlas")) << "the row that took its place";
  QQuickItem *control = window->activeFocusItem();
  EXPECT_NE(control ? bltest::findShownItem(control, QStringLiteral("focusRing")) : nullptr,
            nullptr);
  shot("apps-keys-after-uninstall");
  ui.key(Qt::Key_Return);
  EXPECT_EQ(apps().expandedPath(), apps().appRowModel()->get(1).value("path").toString());
}

INSTANTIATE_TEST_SUITE_P(Appearances, AppsWindow, ::testing::Values("light", "dark"));
