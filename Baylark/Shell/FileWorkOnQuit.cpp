#include "FileWorkOnQuit.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QStringList>
#include <QThread>
#include <QWindow>

#include "AppModel.h"
#include "Kit/Wording.h"

namespace baylark::shell {

namespace {

// Turns the event loop (no user input: the windows are gone) until the model's file work has
// ended or `ms` have passed.
bool waitForFileWork(const AppModel &model, int ms) {
  QElapsedTimer clock;
  clock.start();
  while (model.hasFileWork()) {
    const qint64 left = ms - clock.elapsed();
    if (left <= 0)
      return false;
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents,
                                    static_cast<int>(std::min<qint64>(left, 20)));
    // processEvents returns at once when nothing is queued; the work's hand-back wakes the
    // loop through the executor, so a short sleep only spares the core.
    if (model.hasFileWork())
      QThread::msleep(1);
  }
  return true;
}

constexpr int terminationSignals[] = {SIGTERM, SIGINT, SIGHUP};
int signalPipe[2] = {-1, -1};

// Only what is safe in a signal handler: a byte for the event loop, and the default action back
// for the next signal.
extern "C" void onTerminationSignal(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  for (const int signal : terminationSignals)
    ::sigaction(signal, &fallback, nullptr);
  errno = saved;
}

} // namespace

void stopBackgroundWork(AppModel &model) {
  model.cancelBackgroundWork();
  model.env().executor->stopWorkers();
}

void quitOnTerminationSignals() {
  if (signalPipe[0] >= 0 || ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
    return;
  auto *notifier =
      new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
    char bytes[16];
    while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
    }
    QCoreApplication::quit();
  });
  struct sigaction action {};
  action.sa_handler = onTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : terminationSignals)
    ::sigaction(signal, &action, nullptr);
}

bool letFileWorkEnd(AppModel &model, QuitLimits limits) {
  if (!model.hasFileWork())
    return true;
  for (QWindow *window : QGuiApplication::topLevelWindows())
    window->hide();
  // A wake's tool may run for many minutes, and what it left is said in the project's record:
  // it stops at once.
  model.stopWakes();
  if (waitForFileWork(model, limits.finishMs))
    return true;
  model.stopFileWork();
  return waitForFileWork(model, limits.stopMs);
}

QString quitMessage(const AppModel &model, bool ended) {
  const auto text = [&](const char *english, const std::vector<std::string> &arguments) {
    return QString::fromStdString(
        localizedFormat(english, arguments, model.env().user->preferredLanguages()));
  };
  QStringList parts;
  for (const AppModel::StoppedWake &wake : model.stoppedWakes()) {
    std::string commands;
    for (const std::string &line : wake.commands)
      commands += (commands.empty() ? "" : ", then ") + ("\u201C" + line + "\u201D");
    parts << (commands.empty()
                  ? text("Baylark stopped waking %@ as it quit: it is still hibernating. Wake it "
                         "up again from Projects.",
                         {wake.name})
                  : text("Baylark stopped waking %@ as it quit: it is still hibernating. Wake it "
                         "up again from Projects, or run %@ in its folder.",
                         {wake.name, commands}));
  }
  if (!model.stoppedTools().empty()) {
    const OperationJournal::CommandItem &tool = model.stoppedTools().front();
    parts << text("Baylark stopped %@ on %@ as it quit. What the tool had removed is gone; History "
                  "lists the stopped command.",
                  {tool.command, tool.path});
  } else if (!ended) {
    if (const auto &tool = model.runningTool())
      parts << text(
          "Baylark quit while %@ was still running on %@, and the tool was ended. What it had "
          "removed is gone and is not in History.",
          {tool->command, tool->path});
    else
      parts << unfinishedFileWorkMessage();
  }
  return parts.join(QLatin1Char('\n'));
}

QString unfinishedFileWorkMessage() {
  return QStringLiteral("Baylark quit before its file work ended. Items it moved last may be "
                        "missing from the History; they are still in the Trash.");
}

} // namespace baylark::shell
