/*
 * Drives the loaded screen with clicks and keys, then checks the presenter, the model and the
 * files on disk. A test first writes its apps and leftovers into a temporary home and then calls
 * open(), because the screen loads its list as it appears. Clicks let the queued work finish
 * unless told to hold it, which is how the state in between can be seen. A counter around the
 * leftover search shows whether the model asked again or answered from what it had.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QTest>
#include <atomic>

#include "AppsPresenter.h"
#include "TrashMover.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "support/FolderApps.h"
#include "support/QStringPrint.h"
#include "support/ScreenView.h"
#include "support/TempDir.h"

using namespace baylark;
using bltest::TempDir;
using bltest::writeFile;

// The Uninstall Apps screen offscreen, over a model of fakes whose apps, leftovers and Trash are
// real files in the test's own home: what a click, a checkbox and the confirmation hand on.
namespace {

using Then = bltest::WindowDriver::Then;

using bltest::findItem;

// The base class brings the fakes, the model, the presenter, the view and the driver for clicks
// and keys; this class adds the home folder and the finders for items.
class AppsViewTest : public ::testing::Test, protected bltest::ScreenView<AppsPresenter> {
protected:
  AppsViewTest() { fakes.user->home = home.path(); }
  // Closes while home, locations and searches still exist. Members of this class are destroyed
  // before the base, and the functions given to the model refer to them through this.
  ~AppsViewTest() override { close(); }

  // The returned path is the one the model uses as the app's url: tests look up leftovers and the
  // running state by it.
  std::string addApp(const std::string &id, const std::string &name) {
    return bltest::addFolderApp(home, id, name);
  }
  std::string entryPath(const std::string &id) const { return bltest::folderAppEntry(home, id); }

  // The model over the fakes with this home's apps, the real Trash of the fake data home and a
  // leftover search that counts its runs; then the screen, as the window shows it.
  void open() {
    ModelEnv env = fakes.env();
    // Reads the member at each call, so the app folders stay those of the temporary home.
    env.appLocations = [this](const std::string &) { return locations; };
    env.trash = std::make_shared<FreedesktopTrash>(paths::xdgDataHome() + "/Trash", ::getuid());
    env.journalFile = home / ".local/share/Baylark/journal.json";
    // The capture takes the former search before the assignment replaces it. Reading
    // env.leftoverSearch inside the function instead would make it refer to itself.
    env.leftoverSearch = [this, search = env.leftoverSearch](const std::string &at,
                                                             std::set<std::string> identifiers) {
      ++searches;
      LeftoverSearch place = search(at, std::move(identifiers));
      place.systemConfig = home / "etc-xdg"; // its autostart entries need an administrator
      return place;
    };
    // The environment must be complete before the model is built from it, and the model must exist
    // before the view opens on it.
    model = std::make_unique<AppModel>(env);
    openView("Cleanup/AppsView", {900, 700});
  }
  // One app with a cache left behind, its row expanded on its leftovers.
  void openFrobnicatorsLeftovers() {
    addApp("org.example.Frobnicator", "Frobnicator");
    // The folder carries the app's name and not its identifier, so this leftover is found by name.
    writeFile(home / ".cache/frobnicator/cache.bin", std::string(2048, 'c'));
    open();
    clickRow("Frobnicator");
    // A failed ASSERT leaves only this helper and not the test, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(presenter->panelState(), AppsPresenter::Panel::Leftovers);
  }
  QQuickItem *find(const QString &name) const { return findItem(view->rootObject(), name); }
  // Accepts a null root and passes the null on, so a missing row ends in a failed check instead of
  // a crash.
  QQuickItem *findUnder(QQuickItem *root, const char *name) const {
    return root ? findItem(root, QString::fromLatin1(name)) : nullptr;
  }
  // Starts at the window's content item and not at the screen's root, because Qt Quick shows
  // popups in an overlay outside the root object.
  QQuickItem *popup(const char *name) const {
    return findItem(view->contentItem(), QString::fromLatin1(name));
  }
  // Clicks the button inside the row. With holdJobs the work the click starts stays pending until
  // ui.settle().
  void clickRow(const std::string &name, Then then = Then::settle) {
    ui.click(findUnder(find(QString::fromStdString("appRow:" + name)), "appRowButton"), then);
  }
  // Throws for an unknown name, which ends the test with that name in the message. The reference
  // belongs to the model's list, so use it before anything reloads the list.
  const InstalledApp &listed(const std::string &name) const {
    for (const InstalledApp &app : model->installedApps())
      if (app.name == name)
        return app;
    throw std::runtime_error("not listed: " + name);
  }
  // A missing item and a hidden one both count as not shown.
  bool shown(const char *name) const {
    QQuickItem *item = find(QString::fromLatin1(name));
    return item && item->isVisible();
  }

  // Must stand before locations, which is built from it: members are initialised in the order of
  // their declaration.
  TempDir home;
  AppLocations locations = bltest::folderAppLocations(home);
  // Atomic, so the count holds whichever thread the search runs on.
  std::atomic<int> searches{0};
};

} // namespace

TEST_F(AppsViewTest, ExpandingAsksOnceAndOneRowIsExpandedAtATime) {
  addApp("org.example.Frobnicator", "Frobnicator");
  addApp("org.example.Quux", "Quux");
  writeFile(home / ".cache/org.example.Frobnicator/cache.bin", std::string(2048, 'c'));
  open();
  ASSERT_EQ(presenter->content(), AppsPresenter::Content::Apps) << "the screen's appearance loaded";
  EXPECT_EQ(presenter->appRowModel()->count(), 2);

  // Holds the search back so that the looking state can be checked before ui.settle() lets it
  // finish.
  clickRow("Frobnicator", Then::holdJobs);
  EXPECT_EQ(presenter->expandedPath(), QString::fromStdString(listed("Frobnicator").url));
  EXPECT_EQ(presenter->panelState(), AppsPresenter::Panel::Looking);
  EXPECT_EQ(presenter->panelText(),
            QString::fromUtf8("Looking for what Frobnicator left behind\u2026"));
  EXPECT_TRUE(shown("leftoversLooking"));
  ui.settle();
  EXPECT_EQ(searches.load(), 1);
  EXPECT_EQ(presenter->panelState(), AppsPresenter::Panel::Leftovers);
  EXPECT_TRUE(shown("leftoversList"));

  clickRow("Frobnicator"); // collapses
  EXPECT_EQ(presenter->expandedPath(), QString());
  // A collapsed row has no panel item at all, not just a hidden one.
  EXPECT_EQ(find(QStringLiteral("leftoversPanel")), nullptr);
  clickRow("Frobnicator"); // expands again, from the model's entry
  EXPECT_EQ(presenter->panelState(), AppsPresenter::Panel::Leftovers);
  EXPECT_EQ(searches.load(), 1) << "no second search";

  clickRow("Quux");
  EXPECT_EQ(presenter->expandedPath(), QString::fromStdString(listed("Quux").url));
  // Quux had not been searched yet, so its first expansion adds one search to the one for
  // Frobnicator.
  EXPECT_EQ(searches.load(), 2);
  // Looks under each row by itself, since a search from the root would stop at the first panel and
  // miss a second.
  int panels = 0;
  for (const char *name : {"appRow:Frobnicator", "appRow:Quux"})
    panels += findUnder(find(QString::fromLatin1(name)), "leftoversPanel") != nullptr;
  EXPECT_EQ(panels, 1) << "one row expanded at a time";
}

TEST_F(AppsViewTest, CancelByButtonEscapeOrReturnKeepsTheRowAndTheSwitchedOffLeftovers) {
  ASSERT_NO_FATAL_FAILURE(openFrobnicatorsLeftovers());
  const QString cache = QString::fromStdString(home / ".cache/frobnicator");
  // This is the only leftover, so with it off the message below speaks of the app alone:
  // "Frobnicator goes to the Trash".
  presenter->setLeftoverOn(cache, false);
  ui.settle();
  const QString expanded = presenter->expandedPath();

  // Opens the dialog anew for each way out. The checks at the end of a round are also the starting
  // point of the next.
  for (int way = 0; way < 3; ++way) {
    SCOPED_TRACE(way);
    ui.click(popup("uninstallApp"));
    ASSERT_TRUE(presenter->confirmation().shown);
    EXPECT_EQ(presenter->confirmation().title, QStringLiteral("Uninstall Frobnicator?"));
    EXPECT_EQ(presenter->confirmation().confirmLabel, QStringLiteral("Move to Trash"));
    EXPECT_TRUE(presenter->confirmation().message.startsWith(
        QStringLiteral("Frobnicator goes to the Trash")))
        << presenter->confirmation().message.toStdString();
    QQuickItem *dialog = popup("appsConfirmationMessage");
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    if (way == 0)
      ui.click(popup("cancelUninstall"));
    else if (way == 1)
      ui.key(Qt::Key_Escape);
    else { // Tab to Cancel, where Return cancels
      ui.key(Qt::Key_Tab);
      ui.key(Qt::Key_Return);
    }
    EXPECT_FALSE(presenter->confirmation().shown);
    EXPECT_EQ(presenter->expandedPath(), expanded);
    // The set of switched off paths must survive the cancel, or a second try would take the cache
    // along.
    EXPECT_EQ(presenter->state().excluded.count(cache.toStdString()), 1u);
  }
  EXPECT_TRUE(pathExists(listed("Frobnicator").url)) << "nothing moved";
}

TEST_F(AppsViewTest, ConfirmingMovesTheAppAndTheChosenLeftoversOnlyAndUndoBringsThemBack) {
  const std::string frob = addApp("org.example.Frobnicator", "Frobnicator");
  addApp("org.example.Quux", "Quux");
  // Apps of one vendor: their leftovers are told apart by identifier only.
  const std::string cache = home / ".cache/org.example.Frobnicator";
  const std::string data = home / ".local/share/org.example.Frobnicator";
  const std::string config = home / ".config/org.example.Frobnicator";
  const std::string quuxCache = home / ".cache/org.example.Quux";
  // Lies in the folder that open() names as the system's configuration, which is what marks the
  // item as one for the administrator.
  const std::string admin = home / "etc-xdg/autostart/org.example.Frobnicator.desktop";
  writeFile(cache + "/cache.bin", std::string(2048, 'c'));
  writeFile(data + "/data.bin", std::string(1024, 'd'));
  writeFile(config + "/settings.ini", "a=1\n");
  writeFile(quuxCache + "/q.bin", "q");
  writeFile(admin, "[Desktop Entry]\nType=Application\nExec=frobnicator\n");
  open();

  clickRow("Quux"); // Quux's own leftover, switched on in its panel
  clickRow("Frobnicator");
  ASSERT_EQ(presenter->panelState(), AppsPresenter::Panel::Leftovers);
  // Refers to the model's own table, so it is read before the uninstall starts.
  const std::vector<Leftover> &found = model->appLeftovers().at(frob);
  std::vector<std::string> paths;
  for (const Leftover &leftover : found)
    paths.push_back(leftover.path);
  // Stops the test if one is missing, because the iterator for the administrator's item is
  // dereferenced below.
  for (const std::string &path : {cache, data, config, admin})
    ASSERT_NE(std::find(paths.begin(), paths.end(), path), paths.end()) << path;
  const auto adminItem = std::find_if(found.begin(), found.end(),
                                      [&](const Leftover &one) { return one.path == admin; });
  EXPECT_TRUE(adminItem->requiresAdmin);
  // The administrator's item shows off and cannot be switched on.
  presenter->setLeftoverOn(QString::fromStdString(admin), true);
  presenter->setLeftoverOn(QString::fromStdString(config), false);
  ui.settle();
  for (const QVariant &row : presenter->leftoverRows()) {
    const QVariantMap map = row.toMap();
    if (map["path"].toString().toStdString() == admin) {
      EXPECT_FALSE(map["checked"].toBool());
      EXPECT_FALSE(map["enabled"].toBool());
    }
  }
  QQuickItem *lock = findUnder(
      find(QStringLiteral("leftover:~/etc-xdg/autostart/org.example.Frobnicator.desktop")),
      "needsAdministrator");
  ASSERT_NE(lock, nullptr);
  EXPECT_TRUE(lock->isVisible());

  // The plan leaves out the administrator's item and the switched off config, hence the size minus
  // 2: with the four paths from above the message says 2 items.
  ui.click(popup("uninstallApp"));
  ASSERT_TRUE(presenter->confirmation().shown);
  EXPECT_TRUE(presenter->confirmation().message.startsWith(
      QStringLiteral("Frobnicator and %1 items").arg(paths.size() - 2)))
      << presenter->confirmation().message.toStdString();
  // The destructive button has the focus: Return confirms.
  QQuickItem *confirm = popup("confirmUninstall");
  ASSERT_NE(confirm, nullptr);
  ASSERT_TRUE(confirm->hasActiveFocus());
  ui.key(Qt::Key_Return);
  EXPECT_FALSE(presenter->confirmation().shown);
  EXPECT_EQ(presenter->expandedPath(), QString()) << "the row collapsed";
  // The uninstall may wait in steps of quitPollInterval, and time passes only when the fake
  // executor is advanced. The limit of 100 steps turns a wait without end into a failure at the
  // next check.
  for (int step = 0; step < 100 && !model->uninstalling().empty(); ++step) {
    fakes.executor->advance(AppModel::quitPollInterval);
    ui.settle();
  }
  ASSERT_TRUE(model->uninstalling().empty());

  for (const std::string &gone : {frob, entryPath("org.example.Frobnicator"), cache, data})
    EXPECT_FALSE(pathExists(gone)) << gone;
  for (const std::string &kept : {config, admin, quuxCache, entryPath("org.example.Quux")})
    EXPECT_TRUE(pathExists(kept)) << kept;
  // Must hold before the restore below, which dereferences the batch to get its id.
  ASSERT_TRUE(model->lastBatch());
  ASSERT_TRUE(model->toastText());
  EXPECT_EQ(presenter->appRowModel()->count(), 1) << "the row is gone";

  // Restores by the id of the batch, which brings back the app's folder, its menu entry and both
  // leftovers together.
  model->restoreBatch(model->lastBatch()->id);
  ui.settle();
  for (const std::string &back : {frob, entryPath("org.example.Frobnicator"), cache, data})
    EXPECT_TRUE(pathExists(back)) << back;
}

TEST_F(AppsViewTest, AnExpandedPanelAsksAgainAfterAForcedReload) {
  ASSERT_NO_FATAL_FAILURE(openFrobnicatorsLeftovers());
  ASSERT_EQ(searches.load(), 1);

  // The reload empties the table of leftovers but keeps the row expanded, so the open panel has to
  // ask again by itself: the count goes from 1 to 2.
  ui.click(find(QStringLiteral("appsRefresh")));
  EXPECT_EQ(searches.load(), 2) << "the emptied table was asked again";
  EXPECT_EQ(presenter->panelState(), AppsPresenter::Panel::Leftovers);
  EXPECT_TRUE(shown("leftoversList"));
}

TEST_F(AppsViewTest, ALoadThatFoundNoAppSaysSoInsteadOfSpinning) {
  // No app was added, so the load ends with an empty list. That must lead to the message and not
  // look like a load still going on.
  open();
  EXPECT_EQ(presenter->content(), AppsPresenter::Content::Unavailable);
  EXPECT_TRUE(shown("appsUnavailable"));
  EXPECT_FALSE(shown("appsSpinner"));
  EXPECT_EQ(presenter->placeholder().title, QStringLiteral("No app found"));
  EXPECT_FALSE(presenter->placeholder().detail.isEmpty());
  EXPECT_FALSE(shown("appsCounts"));
  EXPECT_FALSE(shown("appsFooter"));
}

TEST_F(AppsViewTest, ARunningAppShowsItsBadgeAndItsUninstallOffersToQuitIt) {
  const std::string frob = addApp("org.example.Frobnicator", "Frobnicator");
  addApp("org.example.Quux", "Quux");
  // Set before open(), so that the first load already sees the app running.
  fakes.running->add(frob, 4100, 3);
  open();
  // False for a badge that is missing as well as for one that is hidden.
  const auto badge = [this](const char *row) {
    QQuickItem *found = findUnder(find(QString::fromLatin1(row)), "runningBadge");
    return found && found->isVisible();
  };
  EXPECT_TRUE(badge("appRow:Frobnicator"));
  EXPECT_FALSE(badge("appRow:Quux"));

  clickRow("Frobnicator");
  ui.click(popup("uninstallApp"));
  ASSERT_TRUE(presenter->confirmation().shown);
  // The label offers to quit because the app is running and has an identifier. Escape then leaves
  // the dialog without starting the uninstall.
  EXPECT_EQ(presenter->confirmation().confirmLabel, QStringLiteral("Quit and Move to Trash"));
  ui.key(Qt::Key_Escape);
  EXPECT_FALSE(presenter->confirmation().shown);
}
