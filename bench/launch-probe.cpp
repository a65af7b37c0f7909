// Preloaded into baylark by bench/launch-bench.sh (LD_PRELOAD), never linked into it, so any
// build of the application can be timed alike. Writes to the file named by LAUNCH_PROBE_OUT, one
// "name nanoseconds" line per step, realtime clock:
//   app          the application object exists (the libraries are loaded and linked)
//   shown        the first window is shown
//   first-frame  that window's first frame is swapped to the screen
//   screen-frame the first frame swapped with the routed screen loaded in it (the Loader named
//                "routed" is Ready with its item; a window without one counts its first frame)
// then, LAUNCH_PROBE_LINGER_MS (default 3000) later with the window left alone:
//   rss-kib / hwm-kib  resident and peak resident memory from /proc/self/status
//   pss-kib            proportional share from /proc/self/smaps_rollup
// copies /proc/self/smaps to the file named by LAUNCH_PROBE_SMAPS when set (memory by mapping),
// and ends the event loop.
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <ctime>

namespace {

long long realtimeNs() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec * 1000000000LL + now.tv_nsec;
}

void record(const char *name, long long value) {
  const QByteArray path = qgetenv("LAUNCH_PROBE_OUT");
  if (path.isEmpty())
    return;
  if (FILE *out = std::fopen(path.constData(), "a")) {
    std::fprintf(out, "%s %lld\n", name, value);
    std::fclose(out);
  }
}

long long statusKib(const QByteArray &status, const QByteArray &key) {
  const qsizetype at = status.indexOf(key);
  if (at < 0)
    return -1;
  const qsizetype end = status.indexOf('\n', at);
  return status.mid(at + key.size(), end - at - key.size())
      .trimmed()
      .split(' ')
      .value(0)
      .toLongLong();
}

class Probe final : public QObject {
public:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (window_ || (event->type() != QEvent::Show && event->type() != QEvent::Expose))
      return false;
    auto *window = qobject_cast<QQuickWindow *>(watched);
    if (!window)
      return false;
    window_ = window;
    record("shown", realtimeNs());
    // The screen check runs on the GUI thread before each sync; the swap may come on the render
    // thread, so the answer travels with the frame.
    connect(
        window, &QQuickWindow::afterAnimating, this, [this] { screenReady_ = routedScreenReady(); },
        Qt::DirectConnection);
    connect(
        window, &QQuickWindow::afterSynchronizing, this,
        [this] { frameHasScreen_ = screenReady_.load(); }, Qt::DirectConnection);
    connect(
        window, &QQuickWindow::frameSwapped, this,
        [this] {
          const long long now = realtimeNs();
          if (!firstDone_.exchange(true))
            record("first-frame", now);
          if (frameHasScreen_ && !screenDone_.exchange(true)) {
            record("screen-frame", now);
            QMetaObject::invokeMethod(this, &Probe::linger, Qt::QueuedConnection);
          }
        },
        Qt::DirectConnection);
    return false;
  }

private:
  bool routedScreenReady() const {
    if (!window_)
      return false;
    QObject *routed = window_->contentItem()->findChild<QObject *>(QStringLiteral("routed"));
    if (!routed)
      return true;
    return routed->property("status").toInt() == 1 &&
           routed->property("item").value<QObject *>() != nullptr;
  }

  void linger() {
    const int ms = qEnvironmentVariableIsSet("LAUNCH_PROBE_LINGER_MS")
                       ? qEnvironmentVariableIntValue("LAUNCH_PROBE_LINGER_MS")
                       : 3000;
    QTimer::singleShot(ms, this, [] {
      QFile file(QStringLiteral("/proc/self/status"));
      if (file.open(QIODevice::ReadOnly)) {
        const QByteArray status = file.readAll();
        record("rss-kib", statusKib(status, "VmRSS:"));
        record("hwm-kib", statusKib(status, "VmHWM:"));
      }
      QFile rollup(QStringLiteral("/proc/self/smaps_rollup"));
      if (rollup.open(QIODevice::ReadOnly))
        record("pss-kib", statusKib(rollup.readAll(), "Pss:"));
      const QString smapsCopy = qEnvironmentVariable("LAUNCH_PROBE_SMAPS");
      QFile smaps(QStringLiteral("/proc/self/smaps"));
      QFile copy(smapsCopy);
      if (!smapsCopy.isEmpty() && smaps.open(QIODevice::ReadOnly) &&
          copy.open(QIODevice::WriteOnly | QIODevice::Truncate))
        copy.write(smaps.readAll());
      QCoreApplication::exit(0);
    });
  }

  QPointer<QQuickWindow> window_;
  std::atomic<bool> screenReady_{false};
  std::atomic<bool> frameHasScreen_{false};
  std::atomic<bool> firstDone_{false};
  std::atomic<bool> screenDone_{false};
};

void startProbe() {
  if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
    return;
  record("app", realtimeNs());
  auto *probe = new Probe;
  probe->setParent(QCoreApplication::instance());
  QCoreApplication::instance()->installEventFilter(probe);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startProbe)
