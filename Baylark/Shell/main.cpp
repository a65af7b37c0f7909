#include <QApplication>
#include <QDBusConnection>
#include <QDateTime>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>
#include <cstdio>
#include <ctime>
#include <memory>
#include <unistd.h>

#include "AppModel.h"
#include "ApplicationService.h"
#include "Bytes.h"
#include "DBusFileViewer.h"
#include "DBusHostName.h"
#include "DBusNotificationCenter.h"
#include "DBusWidgetCenter.h"
#include "FileWorkOnQuit.h"
#include "FolderDialog.h"
#include "Kit/QuickFeedback.h"
#include "Kit/QuickTheme.h"
#include "Kit/QuickTranslator.h"
#include "LoginItem.h"
#include "Prefs.h"
#include "QtExecutor.h"
#include "SettingsThread.h"
#include "Shell.h"
#include "StorageMonitor.h"
#include "Updates.h"
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Baylark_KitPlugin)
Q_IMPORT_QML_PLUGIN(Baylark_ShellPlugin)

using namespace baylark;

namespace {

// The longest the monitor waits for the window's first frame.
constexpr int monitorStartLimitMs = 3000;

std::vector<std::string> standardArguments(const QStringList &arguments) {
  std::vector<std::string> result;
  for (const QString &argument : arguments)
    result.push_back(argument.toStdString());
  return result;
}

// With BAYLARK_LAUNCH_STEPS set, each start-up step's wall and main-thread CPU milliseconds go
// to the standard error ("step NAME WALL CPU"), for tuning the first window.
class LaunchSteps {
public:
  void operator()(const char *name) {
    if (!enabled_)
      return;
    const double cpu = threadCpuMs();
    std::fprintf(stderr, "step %s %.1f %.1f\n", name, clock_.nsecsElapsed() / 1e6, cpu - cpu_);
    clock_.restart();
    cpu_ = cpu;
  }

private:
  static double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
  }
  bool enabled_ = qEnvironmentVariableIsSet("BAYLARK_LAUNCH_STEPS");
  QElapsedTimer clock_ = [] {
    QElapsedTimer started;
    started.start();
    return started;
  }();
  double cpu_ = threadCpuMs();
};

// Every service of the model, each made here once: Linux's own (ModelEnv::system) over
// `executor` and `prefs`, and the desktop's: the theme's reduced motion, the folder dialog, the
// kit's Trash sound (the preference and the desktop's event-sounds setting), the file manager's
// selection over the bus (its folder opened without one), the monitor's sample after an eviction or
// a Quit, and systemd-hostnamed's pretty host name.
ModelEnv applicationEnv(const QStringList &arguments, std::shared_ptr<Executor> executor,
                        std::shared_ptr<Prefs> prefs, StorageMonitor &monitor) {
  DesktopServices desktop;
  desktop.reducesMotion = [] { return QuickTheme::instance()->reduceMotion(); };
  desktop.folders = std::make_shared<shell::FolderDialog>();
  desktop.playTrashSound = [] { QuickFeedback::instance()->playTrashSound(); };
  desktop.revealInFileViewer = [viewer = std::make_shared<DBusFileViewer>(
                                    QDBusConnection::sessionBus(), openContainingFolder)](
                                   const std::string &path) { viewer->reveal(path); };
  desktop.takeStorageSample = [monitor = QPointer<StorageMonitor>(&monitor)] {
    if (monitor)
      monitor->sample();
  };
  desktop.prettyHostName = hostnamedPrettyName;
  return ModelEnv::system(standardArguments(arguments), std::move(executor), std::move(prefs),
                          std::move(desktop));
}

} // namespace

int main(int argc, char **argv) {
  LaunchSteps step;
  QApplication application(argc, argv);
  // A logout's SIGTERM quits as Quit does: the file work under way ends, its journal saved.
  shell::quitOnTerminationSignals();
  step("application");
  QApplication::setApplicationName(QStringLiteral("Baylark"));
  QApplication::setApplicationDisplayName(QStringLiteral("Baylark"));
  QGuiApplication::setDesktopFileName(QString::fromLatin1(shell::ApplicationService::busName));
  QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/baylark/app/baylark.svg")));
  const QStringList arguments = QApplication::arguments();
  const QStringList links = shell::ApplicationService::linksOf(arguments);
  const bool loginLaunch = arguments.contains(QStringLiteral("--autostart"));

  // One instance per user: a later launch hands its links over and ends.
  std::unique_ptr<shell::Shell> shellHolder;
  shell::Shell *shell = nullptr;
  shell::ApplicationService service(
      [&] {
        if (shell)
          shell->frontMainWindow();
      },
      [&](const QString &url) {
        if (shell)
          shell->openLink(url);
      });
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (bus.isConnected() && !service.registerOn(bus)) {
    // A login launch while Baylark already runs changes nothing.
    if (loginLaunch)
      return 0;
    if (shell::ApplicationService::forward(bus, links))
      return 0;
    qWarning("Baylark is running but did not answer; starting another window.");
  }
  step("bus");

  // The saved appearance applies before any window shows; the QML texts (qsTr) take the kit's
  // one text road. The settings' thread is ended here, before main returns (the theme holds the
  // settings for as long as the process lives).
  const auto settingsThread = std::make_shared<SettingsThread>();
  const auto prefs = std::make_shared<Prefs>(settingsThread);
  // The window's thread never reads the settings file nor waits for its lock, which another
  // process may hold: their first read starts now on a thread of their own, and what it reads
  // (the appearance, the tray icon) follows as soon as it is done.
  prefs->handFileToSettingsThread();
  shell::Shell::followStoredAppearance(prefs);
  WordingTranslator translator;
  QCoreApplication::installTranslator(&translator);
  step("theme");

  // The monitor (over the model's executor) posts through the desktop's notification center,
  // which the settings' alerts switch asks for permission too; its notifications bring the
  // window forward with their link.
  const auto executor = std::make_shared<QtExecutor>();
  MonitorEnv monitorEnv = MonitorEnv::system(executor, prefs);
  monitorEnv.widgets = std::make_shared<DBusWidgetCenter>();
  monitorEnv.notifications = std::make_shared<DBusNotificationCenter>();
  StorageMonitor monitor(std::move(monitorEnv));
  ModelEnv env = applicationEnv(arguments, executor, prefs, monitor);
  step("environment");
  AppModel model(std::move(env));
  step("model");

  // This build has no update controller: the package manager that installed it updates it.
  Updates updates(nullptr);
  const shell::ShellServices services{monitor, updates, LoginItem::system(),
                                      [] { return QDateTime::currentMSecsSinceEpoch() / 1000.0; }};
  shellHolder = std::make_unique<shell::Shell>(model, services, Bytes::userLocale());
  shell = shellHolder.get();
  step("windowmodel");

  QQmlApplicationEngine engine;
  QQuickWindow *window = shell->openMainWindow(engine);
  if (!window)
    return 1;
  step("qml");
  // A login launch ("--autostart") lives in the tray with no window: the model starts when the
  // window first shows. The tray may start after Baylark at login, so it is given 10 s; without
  // a tray, or with the icon switched off, the window shows.
  const bool hidden = loginLaunch && prefs->showMenuBarItem();
  if (hidden)
    shell->holdWindowForTray(10);
  shell->startTray();
  if (!hidden)
    window->show();
  step("show");
  // The monitor's first sample (the volume, the history file, the widget's snapshot) waits for
  // the window's first frame; a window that does not draw soon starts it all the same. It waits
  // for the settings' first read too: it asks them whether the welcome was passed.
  const auto startMonitor = [&monitor, prefs] {
    prefs->whenRead(&monitor, [&monitor] { monitor.start(); });
  };
  QObject::connect(window, &QQuickWindow::frameSwapped, &application, startMonitor,
                   Qt::SingleShotConnection);
  QTimer::singleShot(monitorStartLimitMs, &application, startMonitor);
  for (const QString &link : links)
    shell->openLink(link);
  const int status = QApplication::exec();
  // A removal, restore or uninstall under way ends, its journal saved, before the process does.
  const bool ended = shell::letFileWorkEnd(model);
  if (const QString message = shell::quitMessage(model, ended); !message.isEmpty()) {
    qWarning("%s", qPrintable(message));
    QMessageBox::warning(nullptr, QStringLiteral("Baylark"), message);
  }
  if (!ended) {
    // A move is stuck in the file system: waiting for its thread at exit would never end.
    std::fflush(nullptr);
    ::_exit(status);
  }
  // The scan and the analysis end here, never on a thread that outlives main.
  shell::stopBackgroundWork(model);
  // A change still on its way to the settings file (waiting for another process's lock), or kept
  // while the file could not take it, is written now if the file takes it.
  prefs->end();
  delete window;
  shellHolder.reset();
  return status;
}
