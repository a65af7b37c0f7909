/*
 * Builds a storage monitor and an application model over one set of fakes and shows the home
 * module's QML views on them. The constructor fills the preferences, volume, history file and
 * ghost report before it makes the objects that use them, then puts the model straight into the
 * home phase. Showing a view makes the presenters it needs on first use and keeps them for later
 * views. Work queued on the fake executor runs only when it is driven, so the harness drains it
 * after building the model and after showing a view.
 */
#include "HomeViewHarness.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

#include "GhostPresenter.h"
#include "HomePresenter.h"
#include "Kit/QuickTheme.h"
#include "Prefs.h"
#include "support/ArrangeModel.h"
#include "support/FixedPreferences.h"
#include "support/MonitorFakes.h"
#include "support/QuickView.h"

// Plugins linked statically are not found at run time by themselves; without these imports the
// views' QML modules would fail to load.
Q_IMPORT_QML_PLUGIN(Baylark_KitPlugin)
Q_IMPORT_QML_PLUGIN(Baylark_SharedPlugin)
Q_IMPORT_QML_PLUGIN(Baylark_HomePlugin)

using namespace baylark;

namespace bltest {
namespace {

// Makes the group of a single process that holds deleted files open, with its bytes spread evenly
// over the files.
GhostGroup ghostGroup(int32_t pid, std::string exe, std::optional<std::string> id,
                      std::optional<std::string> appName, bool system, int files, int64_t bytes) {
  GhostGroup group;
  group.holder.pid = pid;
  group.holder.executablePath = exe;
  // Keeps what follows the last slash. Without a slash, rfind gives npos, which wraps to 0 when 1
  // is added, so the whole string is the name.
  group.holder.name = exe.substr(exe.rfind('/') + 1);
  group.holder.bundleIdentifier = id;
  group.holder.appName = appName;
  group.holder.isSystem = system;
  group.pids = {pid};
  for (int i = 0; i < files; ++i) {
    GhostFile file;
    file.path = "/tmp/held" + std::to_string(i);
    // Whole-number division drops the remainder: 820'000'000 over 3 files is 273'333'333 each. The
    // group's total is therefore set from the argument and not summed from the files.
    file.bytes = bytes / files;
    group.files.push_back(file);
  }
  group.totalBytes = bytes;
  return group;
}

// An installed application with an icon in the fake home's data folder: its desktop entry.
std::string installedAppWithIcon(const QString &id) {
  // The variable must already point into the test's own data folder, because the icon and the
  // entry are written below it.
  const QString data = qEnvironmentVariable("XDG_DATA_HOME");
  const QString icons = data + "/icons/hicolor/48x48/apps";
  QDir().mkpath(icons);
  QDir().mkpath(data + "/applications");
  QImage icon(48, 48, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined pixels, so it is cleared before the circle is drawn.
  icon.fill(Qt::transparent);
  QPainter painter(&icon);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(QColor(255, 120, 30));
  painter.setPen(Qt::NoPen);
  painter.drawEllipse(QRectF(4, 4, 40, 40));
  // Ends the painting before the image is saved.
  painter.end();
  // The file's base name matches the Icon line of the entry below, which is how an icon theme
  // lookup finds it.
  icon.save(icons + "/" + id + ".png");
  const QString entry = data + "/applications/" + id + ".desktop";
  QFile file(entry);
  if (file.open(QIODevice::WriteOnly))
    file.write(("[Desktop Entry]\nType=Application\nName=Firefox\nIcon=" + id + "\n").toUtf8());
  return entry.toStdString();
}

} // namespace

HomeViewHarness::HomeViewHarness(const Fixture &fixture) {
  fakes.prefs->setHasSeenWelcome(true);
  VolumeInfo startup;
  startup.path = "/";
  startup.name = "Computer";
  startup.total = fixture.total;
  startup.freeStatfs = fixture.free;
  startup.available = fixture.important;
  startup.availableForImportantUsage = fixture.important;
  startup.isInternal = true;
  fakes.volumes->volumes = {startup};
  fakes.prefs->setLastScans(
      fixture.lastScan ? std::vector<Prefs::LastScan>{{"/home/tester", "tester", now - 3 * 3600,
                                                       182'000'000'000, 1'204'311, 12'400'000'000}}
                       : std::vector<Prefs::LastScan>{});

  StorageHistory history;
  // Runs from the oldest day to today. Free space grows by 2.5 GB for each day back, so the
  // history falls steadily to the fixture's value: with the defaults, from 147.5 GB eleven days
  // ago to 120 GB now.
  for (int day = fixture.historyDays - 1; day >= 0; --day)
    history.samples.push_back({static_cast<int64_t>(now) - day * 86'400,
                               fixture.free + static_cast<uint64_t>(day) * 2'500'000'000,
                               fixture.total});
  // The monitor's history file holds the fixture's days.
  history.save(historyFolder / "history.json");
  // The monitor shares its executor, user, access, volumes and preferences with the model's fakes,
  // so a change to a fake reaches both.
  MonitorEnv monitorEnv;
  monitorEnv.executor = fakes.executor;
  monitorEnv.user = fakes.user;
  monitorEnv.access = fakes.access;
  monitorEnv.volumes = fakes.volumes;
  monitorEnv.prefs = fakes.prefs;
  monitorEnv.measurer = std::make_shared<FakeFolderMeasurer>();
  monitorEnv.historyFile = historyFolder / "history.json";
  monitorEnv.snapshotFile = historyFolder / "snapshot.json";
  monitor = std::make_unique<StorageMonitor>(std::move(monitorEnv));

  GhostReport report;
  report.groups = {
      ghostGroup(4242, "/usr/lib/firefox/firefox", "firefox", "Firefox", false, 3, 820'000'000),
      ghostGroup(311, "/usr/lib/systemd/systemd-journald", std::nullopt, std::nullopt, true, 1,
                 280'000'000),
      ghostGroup(9001, "/home/tester/bin/render", std::nullopt, std::nullopt, false, 1,
                 150'000'000)};
  // Only the first group gets a desktop entry, so it is the one that can show an application icon.
  report.groups[0].holder.appPath = installedAppWithIcon("firefox");
  // Comes from the fixture and not from the groups. The default of 1.25 GB equals their sum, 820 +
  // 280 + 150 MB; a test that changes it leaves the groups as they are.
  report.totalBytes = fixture.ghostBytes;
  fakes.feedback->ghostReport = report;

  ModelEnv env = fakes.env();
  // The names are copied into the lambdas because the fixture may be a temporary that is gone once
  // the constructor returns.
  env.desktop.prettyHostName = [pretty = fixture.prettyName] { return pretty; };
  env.hostName = [host = fixture.hostName] { return host; };
  model = std::make_unique<AppModel>(std::move(env));
  // Drains the work queued while the model was built, so that it has run before the phase is set
  // by hand.
  fakes.executor->runUntilIdle();
  bltest::arrange(*model).setPhase(Phase::home());
}

// The presenters were built on references to the model and the monitor, so they go first, while
// both are alive. Scan callbacks and queued work are dropped next, before the members they may
// refer to are destroyed.
HomeViewHarness::~HomeViewHarness() {
  home.reset();
  ghost.reset();
  onboarding.reset();
  for (const auto &job : fakes.scanners->jobs)
    job->releaseCallback();
  fakes.executor->discardPending();
}

// The caller owns the view and must destroy it before the harness, whose presenters the view uses.
// Declaring the harness first does that.
std::unique_ptr<QQuickView> HomeViewHarness::show(const std::string &file,
                                                  const std::string &appearance, QSize size) {
  // The theme is one instance for the whole process, so each call sets its sources again;
  // otherwise an earlier view's appearance would carry over. Empty desktop settings keep the
  // result independent of the machine.
  QuickTheme::instance()->setDesktopSource([] { return DesktopSettings{}; });
  QuickTheme::instance()->setPreferences(
      std::make_shared<bltest::FixedPreferences>(appearance, true));
  QVariantMap properties;
  if (file == "HomeView.qml") {
    if (!home)
      home = std::make_unique<HomePresenter>(*model, *monitor, [] { return now; });
    if (!ghost)
      ghost = std::make_unique<GhostPresenter>(*model);
    properties = {{"presenter", QVariant::fromValue<QObject *>(home.get())},
                  {"ghost", QVariant::fromValue<QObject *>(ghost.get())}};
  } else {
    // Every file other than the home view gets the onboarding presenter.
    if (!onboarding)
      onboarding = std::make_unique<OnboardingPresenter>(*model);
    properties = {{"presenter", QVariant::fromValue<QObject *>(onboarding.get())}};
  }
  auto view =
      bltest::loadView("qrc:/qt/qml/Baylark/Home/" + QString::fromStdString(file), properties, size,
                       appearance == "dark" ? QColor::fromRgbF(0.105f, 0.105f, 0.118f)
                                            : QColor::fromRgbF(0.937f, 0.945f, 0.961f));
  // Does not stop the function, since gtest's ASSERT macros work only where nothing is returned.
  EXPECT_EQ(view->status(), QQuickView::Ready) << file;
  view->show();
  fakes.executor->runUntilIdle();
  return view;
}

// Searches depth first and tests an item before its children, so a parent wins over a descendant
// of the same name. A hidden item is passed over, but its children are still searched.
QQuickItem *HomeViewHarness::find(QQuickItem *item, const QString &name, bool visibleOnly) {
  if (!item)
    return nullptr;
  if (item->objectName() == name && (!visibleOnly || item->isVisible()))
    return item;
  for (QQuickItem *child : item->childItems())
    if (QQuickItem *found = find(child, name, visibleOnly))
      return found;
  return nullptr;
}

// A null item gives an empty string too, so a failed search shows up as a text mismatch and not as
// a crash.
QString HomeViewHarness::textOf(QQuickItem *item) {
  return item ? item->property("text").toString() : QString();
}

} // namespace bltest
