#include "FileWorkOnQuit.h"

#include <algorithm>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QThread>
#include <QWindow>

#include "AppModel.h"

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

} // namespace

bool letFileWorkEnd(AppModel &model, QuitLimits limits) {
  if (!model.hasFileWork())
    return true;
  for (QWindow *window : QGuiApplication::topLevelWindows())
    window->hide();
  if (waitForFileWork(model, limits.finishMs))
    return true;
  model.stopFileWork();
  return waitForFileWork(model, limits.stopMs);
}

QString unfinishedFileWorkMessage() {
  return QStringLiteral("Baylark quit before its file work ended. Items it moved last may be "
                        "missing from the History; they are still in the Trash.");
}

} // namespace baylark::shell
