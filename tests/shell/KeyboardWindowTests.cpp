#include <gtest/gtest.h>

#include <QTest>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>

#include "AppsPresenter.h"
#include "CloudPresenter.h"
#include "Kit/QuickPalette.h"
#include "Kit/ViewModifiers.h"
#include "StoredJson.h"
#include "TrashMover.h"
#include "Uuid.h"
#include "core/finders/FakeCloud.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "support/ArrangeModel.h"
#include "support/FolderApps.h"
#include "support/ShellWindow.h"
#include "support/TempDir.h"
#include "support/TreeBuilder.h"
#include "support/WaitForWindow.h"
#include "support/WaitUntil.h"

using namespace baylark;
using bltest::file;
using bltest::folder;
using bltest::sceneRect;
using bltest::writeFile;

// The window worked from the keyboard alone, under an X server of its own: the Shell over a
// scan of a fixture home (apps, Downloads findings, projects, a History batch, a cloud root), in
// light and dark. The map keeps its keys, Tab reaches every screen's controls, the focused one
// draws the kit's ring (read in the window's pixels) and the confirmations answer Return and
// Escape. Screenshots go under the build folder.
namespace {

constexpr uint64_t MB = 1'000'000;

class KeyboardWindow : public ::testing::TestWithParam<const char *>,
                       protected bltest::ShellWindow {
protected:
  KeyboardWindow() : ShellWindow("xcb") {
    bltest::useAppearance(appearance());
    fakes.user->home = home.path();
  }
  ~KeyboardWindow() override { close(); }
  static const char *appearance() {
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    return info->value_param() && std::string(info->value_param()).find("dark") != std::string::npos
               ? "dark"
               : "light";
  }
  int at(const std::string &relative) const { return *tree->find(home / relative); }

  // The window after a scripted scan of the fixture home, on the explore screen's map.
  void open() {
    fakes.rules->setBundled(RuleCatalog::loadBundled({"en"}));
    if (trash)
      for (const char *name : {"Videos/clip.mp4", "code/webshop/node_modules/left-pad/index.js",
                               "code/webshop/package.json"})
        writeFile(home / name, name);
    tree = bltest::buildTree(home.path(),
                             {file("Videos/trip.mp4", 2790 * MB), file("Videos/clip.mp4", 90 * MB),
                              file("Documents/report.pdf", 2 * MB), file("Music/song.mp3", 5 * MB),
                              file(".npm/_cacache/index-v5/blob", 1800 * MB, daysAgo(3)),
                              file(".cache/thumbnails/large/a.png", 300 * MB, daysAgo(1)),
                              file("Downloads/Frobnicator-2.4.1-amd64.deb", 86 * MB),
                              file("Downloads/fonts.tar.gz", 12 * MB), folder("Downloads/fonts"),
                              folder("code/webshop/node_modules", 420 * MB),
                              file("code/webshop/package.json", 1000, daysAgo(70))});
    frobnicator =
        bltest::addFolderApp(home, "org.example.Frobnicator", "Frobnicator", 3'500'000, "2.4.1");
    const std::string thesis = home / "Library/Mobile Documents/com~apple~CloudDocs/Thesis.pdf";
    writeFile(thesis, std::string(240'000, 't'));
    fakes.ubiquity->set(thesis, bltest::syncedValues());
    fakes.cloudInspector->statuses[thesis] = CloudItemStatus{
        true, CloudItemStatus::Download::current, true, false, false, false, false, 240'000};
    bltest::addFolderApp(home, "org.example.Atlas", "Atlas", 800'000);
    ModelEnv env = fakes.env();
    const AppLocations locations = bltest::folderAppLocations(home);
    env.appLocations = [locations](const std::string &) { return locations; };
    env.journalFile = home / ".local/share/Baylark/journal.json";
    if (trash)
      env.trash = trash;
    fakes.scanners->push({{}, tree, std::nullopt});
    makeShell(env);
    ASSERT_NO_FATAL_FAILURE(showWindow());
    ASSERT_TRUE(scanned(ScanTarget::folder(home.path())));
    bltest::arrange(*model).setDownloadFindings(
        {{at("Downloads/Frobnicator-2.4.1-amd64.deb"), DownloadsHygiene::Kind::installedInstaller,
          "Frobnicator"},
         {at("Downloads/fonts.tar.gz"), DownloadsHygiene::Kind::extractedArchive, "fonts"}});
    DevProject webshop;
    webshop.node = at("code/webshop");
    webshop.path = home / "code/webshop";
    webshop.name = "webshop";
    webshop.lastActivity = daysAgo(70);
    webshop.artefacts = {{at("code/webshop/node_modules"), ArtefactKind::nodeModules, 420 * MB}};
    bltest::arrange(*model).setProjects({webshop});
    model->journal().recordCommands(
        daysAgo(0), {{home / ".npm", "npm.cache", "npm cache clean --force", 480 * MB, true}});
    ASSERT_TRUE(ui.activate());
    ASSERT_EQ(route(), QStringLiteral("explore"));
  }
  QQuickItem *item(const QString &name) const { return ui.find(name, bltest::Seen::shown); }
  QQuickItem *item(const char *name) const { return item(QString::fromUtf8(name)); }
  void shot(const std::string &name) {
    ui.screenshot(QStringLiteral(BL_TEST_BINARY_DIR "/") +
                  QString::fromStdString(name + "-" + appearance() + ".png"));
  }
  // The kit's ring shows around the control that has the keys: its colour in the window's
  // pixels (the main window's, or `in`) on the middle of the ring's left edge.
  void expectRingShown(const std::string &what, QQuickWindow *in = nullptr) {
    SCOPED_TRACE(what);
    QQuickWindow *shown = in ? in : window;
    QQuickItem *control = shown->activeFocusItem();
    ASSERT_NE(control, nullptr);
    QQuickItem *ring = nullptr;
    std::function<void(QQuickItem *)> find = [&](QQuickItem *under) {
      for (QQuickItem *child : under->childItems()) {
        if (ring)
          return;
        if (child->objectName() == QStringLiteral("focusRing") && child->isVisible())
          ring = child;
        else
          find(child);
      }
    };
    find(control);
    ASSERT_NE(ring, nullptr) << "no ring shown in " << control->objectName().toStdString();
    ui.atRest();
    const QImage image = shown->grabWindow();
    const qreal ratio = image.devicePixelRatio();
    const QRectF frame = sceneRect(ring);
    const QColor wanted = toQColor(
        focusRing(QuickTheme::instance()->dark() ? Appearance::dark : Appearance::light).color);
    int best = 1000;
    for (double dx = 0; dx < 3; dx += 0.5) {
      const QColor seen = image.pixelColor(
          QPointF((frame.left() + dx) * ratio, frame.center().y() * ratio).toPoint());
      best = std::min(best, std::abs(seen.red() - wanted.red()) +
                                std::abs(seen.green() - wanted.green()) +
                                std::abs(seen.blue() - wanted.blue()));
    }
    EXPECT_LE(best, 30) << "ring colour at " << frame.left() << "," << frame.center().y();
  }
  // The review sheet opened by the keys from the Collector bar's "Review & Free Up", with a
  // video collected when nothing is.
  void openReviewFromTheBar() {
    if (model->collector().empty())
      model->collect(at("Videos/clip.mp4"));
    ui.atRest();
    ASSERT_TRUE(tabTo(QStringLiteral("reviewButton")));
    ui.key(Qt::Key_Return);
    ui.atRest();
    ASSERT_TRUE(model->showReview());
  }
  // The object name of the item with the keys in another of the shell's windows.
  static QString focusedIn(QQuickWindow *shown) {
    QQuickItem *focus = shown->activeFocusItem();
    return focus ? focus->objectName() : QString();
  }
  // The settings window `panel` drives, once it tells why their file cannot be used.
  void awaitHeldNotice(bltest::WindowDriver &panel) {
    bltest::waitUntil([&] {
      panel.settle();
      return !shell->settingsPresenter().heldText().isEmpty();
    });
  }
  // Tabs on in the settings window to "Set Aside and Start Afresh", which is a Tab stop.
  void tabToStartAfresh(bltest::WindowDriver &panel, QQuickWindow *settings) {
    bool reached = false;
    for (int i = 0; i < 16 && !reached; ++i) {
      panel.key(Qt::Key_Tab);
      reached = focusedIn(settings) == QStringLiteral("startAfreshButton");
    }
    ASSERT_TRUE(reached) << "the button is not a Tab stop";
  }
  // Return on it, and the settings' word of the file set aside.
  void startAfreshByReturn(bltest::WindowDriver &panel) {
    panel.key(Qt::Key_Return);
    bltest::waitUntil([&] {
      fakes.executor->runUntilIdle();
      panel.settle();
      return !shell->settingsPresenter().afreshMessage().isEmpty();
    });
  }
  // Something the map's keys act on: Left moves the selection, Space leaves the field alone.
  void expectMapHasItsKeys() {
    const std::optional<int> before = model->selection();
    ui.key(Qt::Key_Left);
    EXPECT_NE(model->selection(), before) << "Left moved the selection";
    ui.key(Qt::Key_Space);
    EXPECT_EQ(item("searchField")->property("text").toString(), QString());
    EXPECT_EQ(route(), QStringLiteral("explore"));
    // Space showed the preview: Escape closes it and the map has the keys again.
    if (shell->windowModel().previewShown())
      ui.key(Qt::Key_Escape);
    EXPECT_FALSE(shell->windowModel().previewShown());
    EXPECT_EQ(focused(), QStringLiteral("presentation"));
  }

  bltest::TempDir home;
  std::shared_ptr<ScanTree> tree;
  std::string frobnicator; // the app's folder
  // The Trash the model moves to; set before open(), the fixture's files are written to disk.
  std::shared_ptr<TrashMover> trash;
};

using KeyboardMap = KeyboardWindow;

} // namespace

// However the focus leaves the map, one click on a cell gives it back its keys: Left moves the
// selection and Space does not type into the search field.
TEST_F(KeyboardMap, AClickOnACellGivesTheMapItsKeysHoweverTheyLeft) {
  ASSERT_NO_FATAL_FAILURE(open());
  struct Way {
    const char *name;
    std::function<void()> leave;
    bool backByItself; // the way ends with the map holding the keys again
  };
  const std::vector<Way> ways{
      {"Tab once", [&] { ui.key(Qt::Key_Tab); }, false},
      {"type in the search, then Escape",
       [&] {
         ui.key(Qt::Key_F, Qt::ControlModifier);
         type("clip");
         ASSERT_EQ(route(), QStringLiteral("search"));
         ui.key(Qt::Key_Escape);
       },
       true},
      {"open a search result",
       [&] {
         ui.key(Qt::Key_F, Qt::ControlModifier);
         type("clip");
         ui.click(
             bltest::findVisibleItem(window->contentItem(), QStringLiteral("searchRow:clip.mp4")));
         ui.atRest();
         ASSERT_EQ(route(), QStringLiteral("explore"));
       },
       true},
      {"choose Rings, then Map",
       [&] {
         ui.click(item("viewModeSegment1"));
         ASSERT_EQ(model->viewMode(), ViewMode::rings);
         ui.click(item("viewModeSegment0"));
         ASSERT_EQ(model->viewMode(), ViewMode::map);
       },
       true},
  };
  for (const Way &way : ways) {
    SCOPED_TRACE(way.name);
    model->focusNode(0); // the whole home, nothing selected
    model->select(std::nullopt);
    ui.atRest();
    way.leave();
    ui.atRest();
    if (way.backByItself)
      EXPECT_EQ(focused(), QStringLiteral("presentation"));
    else
      EXPECT_NE(focused(), QStringLiteral("presentation"));
    // One click on the rightmost cell of the top level: Left has a cell to go to.
    QQuickItem *map = item("treemapView");
    ASSERT_NE(map, nullptr);
    TreemapRect r;
    for (const TreemapCell &cell : model->cells())
      if (cell.depth == 0 && cell.rect.x >= r.x)
        r = cell.rect;
    ASSERT_GT(r.width, 0);
    const QRectF cell(r.x, r.y, r.width, r.height);
    QTest::mouseClick(window, Qt::LeftButton, {}, map->mapToScene(cell.center()).toPoint());
    fakes.executor->advance(1); // a single click waits for a second one
    ui.settle();
    EXPECT_EQ(focused(), QStringLiteral("presentation"));
    ASSERT_TRUE(model->selection().has_value());
    expectMapHasItsKeys();
  }
}

// From the map, Tab reaches a sidebar row, the Collector bar's "Review & Free Up" and the
// inspector's "Move to Trash", each drawn with the ring; Return acts on them.
TEST_P(KeyboardWindow, TabReachesTheExploreScreensControls) {
  ASSERT_NO_FATAL_FAILURE(open());
  model->collect(at("Videos/clip.mp4"));
  model->select(at("Music"));
  ui.atRest();
  ASSERT_EQ(focused(), QStringLiteral("presentation"));
  expectRingShown("the map");
  shot("keyboard-map");
  for (const char *name : {"primaryAction", "reviewButton", "sidebarList", "viewModeSwitch",
                           "searchField", "rescan"}) {
    ASSERT_TRUE(tabTo(QString::fromUtf8(name))) << name;
    expectRingShown(name);
    if (std::string(name) == "primaryAction" || std::string(name) == "sidebarList")
      shot(std::string("keyboard-") + name);
  }
  // Return on the inspector's "Move to Trash" asks first; Escape answers no.
  ASSERT_TRUE(tabTo(QStringLiteral("primaryAction")));
  ui.key(Qt::Key_Return);
  ui.atRest();
  EXPECT_EQ(model->pendingTrash(), at("Music"));
  ui.key(Qt::Key_Escape);
  EXPECT_FALSE(model->pendingTrash().has_value());
  // Return on "Review & Free Up" opens the sheet.
  ASSERT_TRUE(tabTo(QStringLiteral("reviewButton")));
  ui.key(Qt::Key_Return);
  EXPECT_TRUE(model->showReview());
  ui.key(Qt::Key_Escape);
}

// Every screen of the sidebar is opened with the keys (Tab to the sidebar, Down to its row,
// Return), and Tab then reaches the screen's main action, drawn with the ring.
TEST_P(KeyboardWindow, EverySidebarScreenOpensAndReachesItsMainActionByKeys) {
  ASSERT_NO_FATAL_FAILURE(open());
  const struct {
    const char *row;
    const char *route;
    const char *action;
  } screens[] = {
      {"Free Up Space", "reclaim", "addAllSafe"},
      {"History", "history", "historyRow0"},
      {"Downloads Cleanup", "downloads", "downloadsAddAll"},
      {"Uninstall Apps", "apps", "appRowButton"},
      {"Projects", "projects", "hibernate"},
      {"Storage Weather", "trends", "alertsToggle"},
      {"Keep in the Cloud", "cloud", "cloudFilter"},
  };
  for (const auto &screen : screens) {
    SCOPED_TRACE(screen.row);
    ASSERT_TRUE(tabTo(QStringLiteral("sidebarList")));
    auto *list = item("sidebarList");
    // Down walks the rows until the cursor's row is the wanted one.
    QQuickItem *row = item(QStringLiteral("sidebarRow:") + QString::fromUtf8(screen.row));
    ASSERT_NE(row, nullptr);
    const int position = row->property("row").toMap().value("position").toInt();
    ui.key(Qt::Key_Home);
    for (int i = 0; i < position; ++i)
      ui.key(Qt::Key_Down);
    EXPECT_EQ(list->property("cursor").toInt(), position);
    ui.key(Qt::Key_Return);
    ui.atRest();
    ASSERT_EQ(route(), QString::fromUtf8(screen.route));
    ASSERT_TRUE(tabTo(QString::fromUtf8(screen.action))) << screen.action;
    expectRingShown(screen.action);
    shot(std::string("keyboard-") + screen.route);
  }
}

// Return on a location of the sidebar scans it; when the map comes, it has the keys (Right picks
// the largest item), and the sidebar's cursor stayed on the scanned row though the rows above it
// went away.
TEST_P(KeyboardWindow, AScanStartedByReturnInTheSidebarLeavesTheMapWithTheKeys) {
  ASSERT_NO_FATAL_FAILURE(open());
  bltest::arrange(*model).setPhase(Phase::home());
  ui.atRest();
  ASSERT_EQ(route(), QStringLiteral("home"));
  ASSERT_TRUE(tabTo(QStringLiteral("sidebarList")));
  QQuickItem *list = item("sidebarList");
  const auto homeRow = [&] {
    for (const QVariant &section : shell->windowModel().sidebar())
      for (const QVariant &row : section.toMap().value("rows").toList())
        if (row.toMap().value("path").toString() == QString::fromStdString(home.path()))
          return row.toMap();
    return QVariantMap();
  };
  const int before = homeRow().value("position").toInt();
  ui.key(Qt::Key_Home);
  for (int i = 0; i < before; ++i)
    ui.key(Qt::Key_Down);
  ASSERT_EQ(list->property("cursor").toInt(), before);
  expectRingShown("the home folder's row");
  fakes.scanners->push({{}, tree, std::nullopt});
  ui.key(Qt::Key_Return, Qt::NoModifier, bltest::WindowDriver::Then::holdJobs);
  ASSERT_TRUE(bltest::waitUntil([&] {
    fakes.executor->runUntilIdle();
    return bltest::scanEnded(model->phase());
  }));
  ui.atRest();
  ASSERT_EQ(route(), QStringLiteral("explore"));
  const int after = homeRow().value("position").toInt();
  ASSERT_NE(after, before) << "the rows above it went away";
  EXPECT_EQ(focused(), QStringLiteral("presentation"));
  expectRingShown("the map after the scan");
  shot("keyboard-scanned-by-return");
  // Right with nothing selected picks the largest item.
  ASSERT_FALSE(model->selection().has_value());
  ui.key(Qt::Key_Right);
  EXPECT_EQ(model->selection(), at("Videos"));
  // Back in the sidebar, the cursor is still on the scanned row.
  ASSERT_TRUE(tabTo(QStringLiteral("sidebarList")));
  EXPECT_EQ(list->property("cursor").toInt(), after);
  expectRingShown("the scanned row");
}

// A screen opened by Return in the sidebar leaves the keys on its row, drawn with the ring and in
// sight, however far down the row is: the sidebar does not scroll back to the top.
TEST_P(KeyboardWindow, AScreenOpenedByReturnKeepsItsRowRingedAndInSight) {
  ASSERT_NO_FATAL_FAILURE(open());
  // Four more disks and the smallest window: the sidebar's last rows are below its fold.
  std::vector<VolumeInfo> disks;
  for (const char *name : {"Backup", "Photos", "Games", "Spare"}) {
    VolumeInfo disk;
    disk.path = std::string("/media/tester/") + name;
    disk.name = name;
    disk.total = 500'000'000'000;
    disk.freeStatfs = 200'000'000'000;
    disks.push_back(disk);
  }
  // Mounted as the model reads them again (Storage Weather reads the volumes as it appears).
  std::vector<VolumeInfo> &mounted = fakes.volumes->volumes;
  mounted.insert(mounted.end(), disks.begin(), disks.end());
  model->updateVolumes(mounted);
  window->resize(window->minimumSize());
  ui.atRest();
  QQuickItem *list = item("sidebarList");
  ASSERT_GT(list->property("contentHeight").toDouble(), list->height()) << "the sidebar scrolls";
  for (const char *row : {"Storage Weather", "Projects", "History"}) {
    SCOPED_TRACE(row);
    const std::optional<int> opened = returnOnSidebarRow(QString::fromUtf8(row));
    ASSERT_TRUE(opened);
    const int position = *opened;
    EXPECT_EQ(focused(), QStringLiteral("sidebarList"));
    EXPECT_EQ(list->property("cursor").toInt(), position);
    // The rows were made anew: the row's new item lies inside the list's frame.
    QQuickItem *shownRow = item(QStringLiteral("sidebarRow:") + QString::fromUtf8(row));
    ASSERT_NE(shownRow, nullptr);
    EXPECT_TRUE(sceneRect(list).contains(sceneRect(shownRow))) << "the row went out of sight";
    expectRingShown(row);
    shot(std::string("keyboard-return-") + route().toStdString());
  }
}

// Escape closes the review sheet opened from "Review & Free Up" by the keys, and the button
// has the keys again, drawn with the ring.
TEST_P(KeyboardWindow, EscapeOutOfTheReviewSheetLeavesTheRingOnItsButton) {
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_NO_FATAL_FAILURE(openReviewFromTheBar());
  shot("keyboard-review-sheet");
  ui.key(Qt::Key_Escape);
  ui.atRest();
  EXPECT_FALSE(model->showReview());
  EXPECT_EQ(focused(), QStringLiteral("reviewButton"));
  expectRingShown("Review & Free Up after Escape");
}

// The settings window's tab bar is one Tab stop walked with the arrows, drawn with the ring, and
// so is the Appearance control.
TEST_P(KeyboardWindow, TheSettingsTabBarAndAppearanceAreOneStopEachWithArrows) {
  ASSERT_NO_FATAL_FAILURE(open());
  QQuickWindow *settings = openSettings();
  ASSERT_NE(settings, nullptr);
  bltest::WindowDriver panel = driverOf(settings);
  ASSERT_TRUE(panel.activate());
  SettingsPresenter &presenter = shell->settingsPresenter();
  const auto focusedThere = [&] { return focusedIn(settings); };
  const auto tab = [&](int most = 12) {
    for (int i = 0; i < most; ++i) {
      panel.key(Qt::Key_Tab);
      if (focusedThere() == QStringLiteral("settingsTabs"))
        return true;
    }
    return false;
  };
  ASSERT_TRUE(tab());
  expectRingShown("the tab bar", settings);
  panel.key(Qt::Key_Right);
  EXPECT_EQ(presenter.currentTab(), 1);
  panel.screenshot(QStringLiteral(BL_TEST_BINARY_DIR "/keyboard-settings-tabs-") +
                   QString::fromLatin1(appearance()) + QStringLiteral(".png"));
  // Tab leaves the bar for the tab's controls, not for the next tab.
  panel.key(Qt::Key_Tab);
  EXPECT_FALSE(focusedThere().startsWith(QStringLiteral("settingsTab")));
  panel.key(Qt::Key_Tab, Qt::ShiftModifier);
  ASSERT_EQ(focusedThere(), QStringLiteral("settingsTabs"));
  panel.key(Qt::Key_Left);
  ASSERT_EQ(presenter.currentTab(), 0);
  // The Appearance control: one stop, an arrow then Return chooses the choice beside.
  panel.key(Qt::Key_Tab);
  ASSERT_EQ(focusedThere(), QStringLiteral("appearancePicker"));
  expectRingShown("the Appearance control", settings);
  const int chosen = presenter.appearanceIndex();
  panel.key(chosen == 0 ? Qt::Key_Right : Qt::Key_Left);
  panel.key(Qt::Key_Return);
  EXPECT_EQ(presenter.appearanceIndex(), chosen == 0 ? 1 : chosen - 1);
  panel.key(Qt::Key_Tab);
  EXPECT_EQ(focusedThere(), QStringLiteral("scanAtLaunchPicker"));
  // The switches are the kit's, each one Tab stop drawn with the kit's ring.
  panel.key(Qt::Key_Tab);
  EXPECT_EQ(focusedThere(), QStringLiteral("showInTraySwitch"));
  expectRingShown("the tray switch", settings);
  panel.screenshot(QStringLiteral(BL_TEST_BINARY_DIR "/keyboard-settings-general-") +
                   QString::fromLatin1(appearance()) + QStringLiteral(".png"));
  settings->close();
}

// The tray's panel is worked by the keys: Tab reaches its first button, the arrows walk the
// buttons with the ring, and Return acts.
TEST_P(KeyboardWindow, TheTrayPanelIsWorkedByTabArrowsAndReturn) {
  ASSERT_NO_FATAL_FAILURE(open());
  QQuickWindow *tray = shell->openTrayPanel(QPoint(200, 200));
  ASSERT_NE(tray, nullptr);
  bltest::WindowDriver panel{[tray] { return tray; }, fakes.executor.get()};
  ASSERT_TRUE(bltest::windowExposed(tray));
  ASSERT_TRUE(panel.activate());
  const auto focusedThere = [&] { return focusedIn(tray); };
  panel.key(Qt::Key_Tab);
  EXPECT_EQ(focusedThere(), QStringLiteral("trayOpen"));
  expectRingShown("Open Baylark", tray);
  panel.key(Qt::Key_Down);
  EXPECT_EQ(focusedThere(), QStringLiteral("trayFree"));
  panel.key(Qt::Key_Tab);
  EXPECT_EQ(focusedThere(), QStringLiteral("trayWeather"));
  panel.screenshot(QStringLiteral(BL_TEST_BINARY_DIR "/keyboard-tray-") +
                   QString::fromLatin1(appearance()) + QStringLiteral(".png"));
  panel.key(Qt::Key_Up);
  panel.key(Qt::Key_Down);
  panel.key(Qt::Key_Return);
  ui.atRest();
  EXPECT_EQ(route(), QStringLiteral("trends"));
}

INSTANTIATE_TEST_SUITE_P(Appearances, KeyboardWindow, ::testing::Values("light", "dark"));

// Every menu of the bar opens on a click, also while another one is open and the pointer went
// over its title on the way, and a command's words keep clear of its keys.
TEST_F(KeyboardMap, EveryMenuOpensOnAClickAndItsCommandsKeepClearOfTheirKeys) {
  ASSERT_NO_FATAL_FAILURE(open());
  model->select(at("Music"));
  ui.atRest();
  auto *bar = window->property("menuBar").value<QQuickItem *>();
  ASSERT_NE(bar, nullptr);
  for (const char *title : {"&File", "&Edit", "&View", "&Help"}) {
    SCOPED_TRACE(title);
    QQuickItem *entry = bltest::findMenuBarItem(bar, QString::fromUtf8(title));
    ASSERT_NE(entry, nullptr);
    QTest::mouseMove(window, sceneRect(entry).center().toPoint());
    ui.atRest();
    ui.click(entry);
    ui.atRest();
    auto *menu = entry->property("menu").value<QObject *>();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->property("visible").toBool()) << "the menu opened";
    if (std::string(title) == "&Edit") {
      shot("keyboard-edit-menu");
      auto *list = menu->property("contentItem").value<QQuickItem *>();
      ASSERT_NE(list, nullptr);
      bool seen = false;
      std::function<void(QQuickItem *)> rows = [&](QQuickItem *under) {
        for (QQuickItem *row : under->childItems()) {
          if (row->property("text").toString() == QStringLiteral("Move to Trash…") &&
              bltest::findItem(row, QStringLiteral("menuShortcut"))) {
            QQuickItem *keys = bltest::findItem(row, QStringLiteral("menuShortcut"));
            QQuickItem *words = bltest::findItem(row, QStringLiteral("menuText"));
            ASSERT_NE(keys, nullptr);
            ASSERT_NE(words, nullptr);
            EXPECT_LT(sceneRect(words).left() + words->property("implicitWidth").toDouble(),
                      sceneRect(keys).right() - keys->property("implicitWidth").toDouble())
                << "the words end before the keys begin";
            EXPECT_LE(sceneRect(keys).right(), sceneRect(row).right());
            seen = true;
          }
          rows(row);
        }
      };
      rows(list);
      EXPECT_TRUE(seen);
    }
  }
  ui.key(Qt::Key_Escape);
  ui.atRest();
  for (const char *title : {"&File", "&Edit", "&View", "&Help"})
    EXPECT_FALSE(bltest::findMenuBarItem(bar, QString::fromUtf8(title))
                     ->property("menu")
                     .value<QObject *>()
                     ->property("visible")
                     .toBool());
}

// The three confirmations open with their confirm button focused and drawn with the ring:
// Return confirms, Escape cancels.
TEST_P(KeyboardWindow, EachConfirmationConfirmsOnReturnAndCancelsOnEscape) {
  ASSERT_NO_FATAL_FAILURE(open());
  AppsPresenter &apps = *shell->windowModel().appsPresenter();
  CloudPresenter &cloud = *shell->windowModel().cloudPresenter();
  const struct {
    const char *dialog;
    Screen::Kind screen;
    const char *confirm;
    std::function<void()> ask;
    std::function<bool()> asking;
    std::function<int()> acts; // how often the act reached the files
  } dialogs[] = {
      // Confirming takes the item out of the selection before the removal starts.
      {"move to Trash", Screen::Kind::explore, "confirmTrash",
       [&] {
         model->select(at("Music/song.mp3"));
         bltest::arrange(*model).setPendingTrash(at("Music/song.mp3"));
       },
       [&] { return model->pendingTrash().has_value(); },
       [&] { return model->selection() != at("Music/song.mp3") ? 1 : 0; }},
      {"uninstall", Screen::Kind::apps, "confirmUninstall",
       [&] { apps.requestUninstall(QString::fromStdString(frobnicator)); },
       [&] { return apps.confirmation().shown; }, [&] { return int(fakes.trash->calls); }},
      {"cloud", Screen::Kind::cloud, "confirmCloudRemoval",
       [&] {
         ASSERT_FALSE(cloud.cardValues().empty());
         cloud.requestRemoval(CloudPresenter::keyOf(cloud.cardValues().front().path));
       },
       [&] { return cloud.confirmation().shown; },
       [&] { return int(fakes.cloudEvictor->calls.size()); }},
  };
  for (const auto &dialog : dialogs) {
    model->show(dialog.screen);
    ui.atRest();
    for (const Qt::Key answer : {Qt::Key_Escape, Qt::Key_Return}) {
      SCOPED_TRACE(std::string(dialog.dialog) + (answer == Qt::Key_Return ? " Return" : " Escape"));
      dialog.ask();
      const int before = dialog.acts();
      ui.atRest();
      ASSERT_TRUE(dialog.asking());
      EXPECT_EQ(focused(), QString::fromUtf8(dialog.confirm));
      expectRingShown(dialog.confirm);
      if (answer == Qt::Key_Return)
        shot(std::string("keyboard-confirm-") + dialog.confirm);
      ui.key(answer);
      EXPECT_FALSE(dialog.asking());
      if (answer == Qt::Key_Escape) {
        ui.atRest();
        EXPECT_EQ(dialog.acts(), before);
      } else {
        EXPECT_TRUE(bltest::waitUntil([&] {
          ui.settle();
          return dialog.acts() > before;
        }));
      }
    }
  }
}

// The home screen, the toolbar, the search's hits and the list's columns: each reached by Tab,
// drawn with the ring, and worked by Return.
TEST_P(KeyboardWindow, TheHomeScreenToolbarSearchAndListAreWorkedByKeys) {
  ASSERT_NO_FATAL_FAILURE(open());
  bltest::arrange(*model).setPhase(Phase::home());
  ui.atRest();
  ASSERT_EQ(route(), QStringLiteral("home"));
  ASSERT_TRUE(tabTo(QStringLiteral("scanStartup")));
  expectRingShown("Scan My Computer");
  shot("keyboard-home");
  ASSERT_TRUE(tabTo(QStringLiteral("forecastCard")));
  expectRingShown("the forecast card");
  ui.key(Qt::Key_Return);
  EXPECT_EQ(route(), QStringLiteral("trends"));

  bltest::arrange(*model).setPhase(Phase::ready());
  model->show(Screen::Kind::explore);
  model->zoomIn(at("Videos"));
  ui.atRest();
  // The breadcrumbs: Left to the home folder, Return zooms out to it.
  ASSERT_TRUE(tabTo(QStringLiteral("breadcrumbs")));
  expectRingShown("the breadcrumbs");
  shot("keyboard-toolbar");
  ui.key(Qt::Key_Left);
  ui.key(Qt::Key_Return);
  EXPECT_EQ(model->focus(), 0);

  // A hit of the search: Tab from the field reaches the list, Return shows the hit in the map.
  ui.key(Qt::Key_F, Qt::ControlModifier);
  type("clip");
  ASSERT_EQ(route(), QStringLiteral("search"));
  ASSERT_TRUE(tabTo(QStringLiteral("searchHit0")));
  expectRingShown("the first hit");
  shot("keyboard-search");
  ui.key(Qt::Key_Return);
  ui.atRest();
  EXPECT_EQ(route(), QStringLiteral("explore"));
  EXPECT_EQ(model->selection(), at("Videos/clip.mp4"));
  EXPECT_EQ(focused(), QStringLiteral("presentation"));

  // The list's columns: Right to the next column, Return sorts by it.
  ui.key(Qt::Key_3, Qt::ControlModifier);
  ui.atRest();
  ASSERT_EQ(focused(), QStringLiteral("presentation"));
  ASSERT_TRUE(tabTo(QStringLiteral("listHeader")));
  expectRingShown("the list's columns");
  shot("keyboard-list");
  QQuickItem *header = item("listHeader");
  const int sorted = header->property("cursor").toInt();
  ui.key(Qt::Key_Left);
  ui.key(Qt::Key_Return);
  EXPECT_NE(header->property("cursor").toInt(), sorted);
  EXPECT_EQ(
      header->property("cursor").toInt(),
      item("listTable")->property("model").value<QObject *>()->property("sortColumn").toInt());
}

// Whatever door opens the review sheet, it opens with the keys on its free-up button, drawn
// with the ring, where Return frees; Shift+Tab reaches Cancel, where Return frees nothing.
TEST_P(KeyboardWindow, TheReviewSheetOpensWithItsRingFromEachDoor) {
  ASSERT_NO_FATAL_FAILURE(open());
  const struct {
    const char *door;
    const char *button;
    std::function<void()> open;
  } doors[] = {
      {"collector", "reviewButton", [&] { openReviewFromTheBar(); }},
      {"goal", "goalMenu",
       [&] {
         ASSERT_TRUE(returnOnSidebarRow(QStringLiteral("Free Up Space")));
         ASSERT_TRUE(tabTo(QStringLiteral("goalMenu")));
         ui.key(Qt::Key_Return);
         ui.atRest();
         ui.key(Qt::Key_Down);
         ui.key(Qt::Key_Return);
       }},
  };
  for (const auto &door : doors) {
    SCOPED_TRACE(door.door);
    ASSERT_NO_FATAL_FAILURE(door.open());
    ui.atRest();
    ASSERT_TRUE(model->showReview());
    EXPECT_EQ(focused(), QStringLiteral("freeButton"));
    expectRingShown("the free-up button on open");
    shot(std::string("keyboard-review-") + door.door);
    ui.key(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(focused(), QStringLiteral("reviewCancel"));
    expectRingShown("Cancel");
    const int moves = fakes.trash->calls;
    const size_t collected = model->collector().size();
    ui.key(Qt::Key_Return);
    ui.atRest();
    EXPECT_FALSE(model->showReview());
    EXPECT_EQ(int(fakes.trash->calls), moves) << "Return on Cancel frees nothing";
    EXPECT_EQ(model->collector().size(), collected);
    // The keys are back on the door, with its ring.
    EXPECT_EQ(focused(), QString::fromUtf8(door.button));
    expectRingShown("the door after Cancel");
  }
}

// After a Free from the review sheet and after a Hibernate, the keys stay where a ring shows.
TEST_P(KeyboardWindow, AFreeOrAHibernateLeavesTheKeysWhereARingShows) {
  trash = std::make_shared<FreedesktopTrash>(paths::xdgDataHome() + "/Trash", ::getuid());
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_NO_FATAL_FAILURE(openReviewFromTheBar());
  ui.key(Qt::Key_Return);
  ASSERT_TRUE(bltest::waitUntil([&] {
    ui.settle();
    return !model->removalUnderWay() && model->collector().empty();
  }));
  ui.atRest();
  EXPECT_FALSE(std::filesystem::exists(home / "Videos/clip.mp4")) << "Return freed it";
  // The Collector bar left with the keys: the map has them, drawn with its ring.
  EXPECT_EQ(focused(), QStringLiteral("presentation"));
  expectRingShown("the map after a Free");
  shot("keyboard-freed");

  ASSERT_TRUE(returnOnSidebarRow(QStringLiteral("Projects")));
  ASSERT_TRUE(tabTo(QStringLiteral("hibernate")));
  ui.key(Qt::Key_Return);
  ASSERT_TRUE(bltest::waitUntil([&] {
    ui.settle();
    return model->busyProjects().empty();
  }));
  ui.atRest();
  ASSERT_NE(bltest::findShownItem(item("projectCard:webshop"), QStringLiteral("wake")), nullptr)
      << model->toastText().value_or(QString()).toStdString();
  // The card's action kept the keys: Wake Up now, with its ring; not the hidden Hibernate.
  EXPECT_EQ(focused(), QStringLiteral("wake"));
  expectRingShown("Wake Up after a Hibernate");
  shot("keyboard-hibernated");
}

// A query typed on any screen of the sidebar shows its results, and Escape brings the screen
// back: each screen reached by its row with the keys, then Ctrl+F with no click before.
TEST_P(KeyboardWindow, ASearchTypedOnEverySidebarScreenShowsItsResults) {
  ASSERT_NO_FATAL_FAILURE(open());
  QStringList titles;
  for (const QVariant &section : shell->windowModel().sidebar())
    for (const QVariant &row : section.toMap().value("rows").toList())
      if (row.toMap().value("kind").toString() == QStringLiteral("navigation"))
        titles.push_back(row.toMap().value("title").toString());
  ASSERT_GE(titles.size(), 9) << "the screens of the Explore section and the Smart Views";
  for (const QString &title : titles) {
    SCOPED_TRACE(title.toStdString());
    ASSERT_TRUE(returnOnSidebarRow(title));
    const QString screen = route();
    ASSERT_NE(screen, QStringLiteral("search"));
    ui.key(Qt::Key_F, Qt::ControlModifier);
    ASSERT_EQ(focused(), QStringLiteral("searchField"));
    type("clip");
    EXPECT_EQ(route(), QStringLiteral("search"));
    EXPECT_NE(item("searchHit0"), nullptr) << "the hit shows";
    if (screen == QStringLiteral("trends") || screen == QStringLiteral("cloud"))
      shot("keyboard-search-from-" + screen.toStdString());
    ui.key(Qt::Key_Escape);
    ui.atRest();
    EXPECT_EQ(route(), screen) << "Escape brings the screen back";
  }
}

// The welcome screen shows where Return acts before any Tab: "Get Started", with its ring.
TEST_P(KeyboardWindow, TheWelcomeScreenOpensWithTheRingOnGetStarted) {
  makeShell(); // "hasSeenWelcome" is unset in the fake home
  ASSERT_NO_FATAL_FAILURE(showWindow());
  ASSERT_TRUE(ui.activate());
  ASSERT_EQ(route(), QStringLiteral("welcome"));
  EXPECT_EQ(focused(), QStringLiteral("getStarted"));
  expectRingShown("Get Started");
  shot("keyboard-welcome");
  ui.key(Qt::Key_Return);
  EXPECT_NE(model->phase(), Phase::welcome());
}

// The settings window opens with the keys on its first control, drawn with the ring, where
// Return acts; each time it opens.
TEST_P(KeyboardWindow, TheSettingsOpenWithTheRingOnTheirFirstControl) {
  ASSERT_NO_FATAL_FAILURE(open());
  for (int time = 0; time < 2; ++time) {
    SCOPED_TRACE(time == 0 ? "first opening" : "opened again");
    QQuickWindow *settings = openSettings();
    ASSERT_NE(settings, nullptr);
    bltest::WindowDriver panel = driverOf(settings);
    ASSERT_TRUE(panel.activate());
    panel.atRest();
    EXPECT_EQ(focusedIn(settings), QStringLiteral("appearancePicker"));
    expectRingShown("the Appearance control", settings);
    if (time == 0)
      panel.screenshot(QStringLiteral(BL_TEST_BINARY_DIR "/keyboard-settings-opened-") +
                       QString::fromLatin1(appearance()) + QStringLiteral(".png"));
    // Return acts there: Right then Return chooses the next appearance.
    SettingsPresenter &presenter = shell->settingsPresenter();
    const int chosen = presenter.appearanceIndex();
    panel.key(chosen == 0 ? Qt::Key_Right : Qt::Key_Left);
    panel.key(Qt::Key_Return);
    EXPECT_NE(presenter.appearanceIndex(), chosen);
    presenter.setAppearanceIndex(chosen);
    settings->close();
    ui.activate();
  }
}

// A settings file Baylark cannot read whole shows why above the settings' pages, and its button,
// reached by the keys, sets the file aside under a new name on the user's word: the user's bytes
// stay whole there and the settings start afresh.
TEST_P(KeyboardWindow, AnUnreadableSettingsFileIsShownAndSetAsideByTheKeys) {
  ASSERT_NO_FATAL_FAILURE(open());
  const std::string file = Prefs::filePath();
  // The settings' folder is the program's: an earlier case may have set a file aside there.
  const auto asidesOf = [](const std::string &settings) {
    std::set<std::string> found;
    for (const auto &entry : std::filesystem::directory_iterator(parentFolder(settings)))
      if (entry.path().filename().string().rfind("Baylark.conf.unreadable", 0) == 0)
        found.insert(entry.path());
    return found;
  };
  const std::set<std::string> before = asidesOf(file);
  const std::string original = "[General]\nhasSeenWelcome=true\nthis line is not a setting\n";
  writeFile(file, original);
  QQuickWindow *settings = openSettings();
  ASSERT_NE(settings, nullptr);
  bltest::WindowDriver panel = driverOf(settings);
  ASSERT_TRUE(panel.activate());
  SettingsPresenter &presenter = shell->settingsPresenter();
  awaitHeldNotice(panel);
  EXPECT_TRUE(presenter.heldText().contains(QString::fromStdString(file)))
      << presenter.heldText().toStdString();
  ASSERT_NE(panel.find(QStringLiteral("heldText"), bltest::Seen::shown), nullptr);
  panel.atRest();
  panel.screenshot(QStringLiteral(BL_TEST_BINARY_DIR "/settings-held-") +
                   QString::fromLatin1(appearance()) + QStringLiteral(".png"));
  EXPECT_EQ(bltest::readFile(file), original) << "shown, never written";
  ASSERT_NO_FATAL_FAILURE(tabToStartAfresh(panel, settings));
  expectRingShown("Set Aside and Start Afresh", settings);
  startAfreshByReturn(panel);
  EXPECT_TRUE(presenter.heldText().isEmpty()) << presenter.heldText().toStdString();
  std::vector<std::string> asides;
  for (const std::string &aside : asidesOf(file))
    if (!before.count(aside))
      asides.push_back(aside);
  ASSERT_EQ(asides.size(), 1u);
  EXPECT_EQ(bltest::readFile(asides.front()), original) << "the user's bytes, whole";
  EXPECT_TRUE(presenter.afreshMessage().contains(QString::fromStdString(asides.front())))
      << presenter.afreshMessage().toStdString();
  EXPECT_NE(bltest::readFile(file), original);
  panel.atRest();
  panel.screenshot(QStringLiteral(BL_TEST_BINARY_DIR "/settings-set-aside-") +
                   QString::fromLatin1(appearance()) + QStringLiteral(".png"));
  settings->close();
}

// While the settings file cannot be read whole nothing can be removed, and the screens say so
// where the user frees: Add All still collects, the Collector's and the review's free-up buttons
// are off with why beside them, Return frees nothing and the Collector keeps every item. The
// review's way to the settings leads to their notice; set aside there, the keys land on the
// settings' first control with its ring, and the Collector, whole, can be freed again.
TEST_P(KeyboardWindow, AnUnreadableSettingsFileKeepsTheCollectorAndSaysWhyWhereItFrees) {
  ASSERT_NO_FATAL_FAILURE(open());
  writeFile(Prefs::filePath(), "[General]\nhasSeenWelcome=true\nthis line is not a setting\n");
  ASSERT_TRUE(returnOnSidebarRow(QStringLiteral("Free Up Space")));
  ASSERT_TRUE(tabTo(QStringLiteral("addAllSafe")));
  ui.key(Qt::Key_Space);
  ui.atRest();
  ASSERT_FALSE(model->collector().empty()) << "Add All still collects";
  ASSERT_TRUE(model->removalsRefused()) << "looked at as something was collected";
  const QString why =
      QString::fromUtf8(RemovalGuard::sentence(RemovalGuard::Refusal::exclusionsUnread));
  ASSERT_NE(item("reviewButton"), nullptr);
  EXPECT_FALSE(item("reviewButton")->isEnabled());
  ASSERT_NE(item("refusedReason"), nullptr);
  EXPECT_EQ(item("refusedReason")->property("text").toString(), why);
  shot("keyboard-refused-collector");

  // The goal opens the review: its button is off with why beside it, the keys rest on Cancel,
  // and neither the sheet's Return nor the model's free empties anything.
  model->collectForGoal(1);
  ui.atRest();
  ASSERT_TRUE(model->showReview());
  EXPECT_FALSE(item("freeButton")->isEnabled());
  EXPECT_EQ(item("reviewRefusedReason")->property("text").toString(), why);
  EXPECT_EQ(focused(), QStringLiteral("reviewCancel"));
  expectRingShown("Cancel while nothing can be freed");
  shot("keyboard-refused-review");
  const std::vector<int> reviewed = model->collector();
  const int moves = fakes.trash->calls;
  EXPECT_FALSE(shell->windowModel().collectorPresenter()->freeUp());
  model->freeCollected();
  fakes.executor->runUntilIdle();
  ui.atRest();
  EXPECT_EQ(int(fakes.trash->calls), moves);
  EXPECT_EQ(model->collector(), reviewed) << "nothing is emptied";
  EXPECT_TRUE(model->showReview());
  EXPECT_EQ(model->toastText(),
            QString::fromUtf8(RemovalGuard::reason(RemovalGuard::Refusal::exclusionsUnread)));

  // Its way to the settings, by the keys: their notice, set aside there.
  ui.key(Qt::Key_Tab, Qt::ShiftModifier);
  ASSERT_EQ(focused(), QStringLiteral("reviewRefusedSettings"));
  ui.key(Qt::Key_Return);
  QQuickWindow *settings = shell->settingsWindow();
  ASSERT_TRUE(settings && bltest::windowExposed(settings));
  bltest::WindowDriver panel = driverOf(settings);
  ASSERT_TRUE(panel.activate());
  awaitHeldNotice(panel);
  ASSERT_NO_FATAL_FAILURE(tabToStartAfresh(panel, settings));
  startAfreshByReturn(panel);
  panel.atRest();
  EXPECT_EQ(focusedIn(settings), QStringLiteral("appearancePicker"))
      << "the keys land on the first control";
  expectRingShown("the first control after the set-aside", settings);
  panel.screenshot(QStringLiteral(BL_TEST_BINARY_DIR "/keyboard-refused-set-aside-") +
                   QString::fromLatin1(appearance()) + QStringLiteral(".png"));
  settings->close();
  ui.activate();
  ASSERT_TRUE(bltest::waitUntil([&] {
    ui.settle();
    return !model->removalsRefused();
  }));
  EXPECT_EQ(model->collector(), reviewed) << "the Collector kept every item";
  EXPECT_TRUE(item("freeButton")->isEnabled());
  EXPECT_EQ(item("reviewRefusedReason"), nullptr);
}

// History has its title, and its one Tab stop lands on the newest row where Return restores,
// not on the command batch above it nor on the restored one between.
TEST_P(KeyboardWindow, HistorysTabStopLandsWhereReturnRestores) {
  // Older than the tool's batch the fixture records: one restorable, then one restored.
  std::vector<OperationJournal::Batch> batches;
  for (const auto &[name, undone] :
       {std::pair<std::string, bool>{"old.log", false}, {"report.pdf", true}}) {
    OperationJournal::Batch batch;
    batch.id = uuid::make();
    batch.date = daysAgo(undone ? 1 : 2);
    OperationJournal::Item moved;
    moved.original = home / name;
    moved.trashed = home / ".local/share/Trash/files/" + name;
    moved.bytes = 4096;
    batch.items = {moved};
    batch.undone = undone;
    batches.push_back(batch);
  }
  writeFile(home / ".local/share/Baylark/journal.json",
            *storedJsonText(OperationJournal::toJson(batches)));
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_TRUE(returnOnSidebarRow(QStringLiteral("History")));
  ASSERT_EQ(route(), QStringLiteral("history"));
  QQuickItem *title = item("historyTitle");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->property("text").toString(), QStringLiteral("History"));
  // The list is one Tab stop; its current row holds the keys: the restorable batch, below the
  // others.
  for (int i = 0; i < 40 && !focused().startsWith(QStringLiteral("historyRow")); ++i)
    ui.key(Qt::Key_Tab);
  EXPECT_EQ(focused(), QStringLiteral("historyRow2"));
  EXPECT_EQ(item("historyList")->property("currentIndex").toInt(), 2);
  ASSERT_NE(bltest::findShownItem(item("historyRow2"), QStringLiteral("restoreButton")), nullptr);
  expectRingShown("the restorable row");
  shot("keyboard-history-tab");
  ui.key(Qt::Key_Return);
  EXPECT_TRUE(bltest::waitUntil([&] {
    ui.settle();
    return model->toastText().has_value();
  })) << "Return asked for the restore";
}
