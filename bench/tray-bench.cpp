// The tray panel's speed: the time from the tray host's Activate call to the panel's first
// frame (goal under 100 ms under Xvfb), and the volume refresh each opening makes (goal under
// 5 ms), beside `findmnt --df` reading the same table. A fake tray host answers on the session
// bus, so run it under a private bus and a display:
//   dbus-run-session -- tests/support/with-xvfb build/bench/tray-bench [ROUNDS]
// Home, settings and the Trash live in a temp folder, never the user's own.
#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchWindow.h"
#include "FakeStatusNotifierWatcher.h"
#include "Prefs.h"
#include "ScratchHome.h"
#include "support/ArrangeModel.h"

using namespace baylark;
using Clock = std::chrono::steady_clock;

namespace {

double milliseconds(Clock::duration span) {
  return std::chrono::duration<double, std::milli>(span).count();
}

struct Figures {
  double median = 0, p95 = 0, max = 0;
};

Figures figuresOf(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  if (samples.empty())
    return {};
  const auto at = [&](double share) {
    return samples[std::min(samples.size() - 1, static_cast<size_t>(share * samples.size()))];
  };
  return {at(0.5), at(0.95), samples.back()};
}

void print(const char *what, const Figures &f) {
  std::printf("%-34s median %8.3f ms   p95 %8.3f ms   max %8.3f ms\n", what, f.median, f.p95,
              f.max);
}

} // namespace

int main(int argc, char **argv) {
  const auto scratch = useScratchHome("tray");
  if (!scratch)
    return 1;
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;

  QApplication application(argc, argv);
  bltest::FakeStatusNotifierWatcher host;
  if (!host.start()) {
    std::fprintf(stderr, "no session bus to host the tray (run under dbus-run-session)\n");
    return 1;
  }
  Prefs().setHasSeenWelcome(true);
  int status = 0;
  {
    BenchWindow bench;
    if (!bench.show())
      return 1;
    AppModel &model = bench.model;
    shell::Shell &shell = bench.shell;
    shell.startTray();
    if (!QTest::qWaitFor([&] { return shell.trayShown() && !host.items().isEmpty(); }, 10000)) {
      std::fprintf(stderr, "the tray item did not register\n");
      return 1;
    }
    QTest::qWait(500); // the window's first frames settle

    std::atomic<int> frames{0};
    std::atomic<Clock::rep> lastFrame{0};
    QQuickWindow *connected = nullptr;
    std::vector<double> opened;
    double first = 0;
    for (int round = 0; round < rounds + 1; ++round) {
      if (QQuickWindow *panel = shell.trayPanel(); panel && panel->isVisible()) {
        panel->close();
        QTest::qWait(50);
      }
      const int before = frames.load();
      const Clock::time_point start = Clock::now();
      bltest::FakeStatusNotifierWatcher::activate(host.items().constFirst(), 40, 40);
      QElapsedTimer waited;
      waited.start();
      while (waited.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        QQuickWindow *panel = shell.trayPanel();
        if (panel && panel != connected) {
          // Swaps come from the render thread: note them there.
          QObject::connect(
              panel, &QQuickWindow::frameSwapped, panel,
              [&] {
                lastFrame = Clock::now().time_since_epoch().count();
                ++frames;
              },
              Qt::DirectConnection);
          connected = panel;
        }
        if (frames.load() > before)
          break;
      }
      if (frames.load() == before) {
        std::fprintf(stderr, "the panel drew no frame within 5 s\n");
        status = 1;
        break;
      }
      const double ms = milliseconds(Clock::duration(lastFrame.load()) - start.time_since_epoch());
      if (round == 0)
        first = ms;
      else
        opened.push_back(ms);
    }
    std::printf("tray-bench: %d openings, display %s\n", rounds, qgetenv("DISPLAY").constData());
    std::printf("%-34s %8.3f ms\n", "Activate -> panel drawn, first", first);
    print("Activate -> panel drawn, again", figuresOf(opened));

    // The refresh's parts: the table read, the model's volumes handed to every view that shows
    // them (the main window included, after the panel's first frame), and the whole refresh as
    // an opening runs it.
    std::vector<double> mounted, handed, refresh;
    for (int i = 0; i < 200; ++i) {
      Clock::time_point start = Clock::now();
      auto volumes = model.env().volumes->mountedVolumes();
      mounted.push_back(milliseconds(Clock::now() - start));
      start = Clock::now();
      model.updateVolumes(std::move(volumes));
      handed.push_back(milliseconds(Clock::now() - start));
      start = Clock::now();
      shell.trayPresenter().refresh();
      shell.trayPresenter().handVolumesToModel();
      refresh.push_back(milliseconds(Clock::now() - start));
    }
    print("volume table (mountedVolumes)", figuresOf(mounted));
    print("model.setVolumes (views follow)", figuresOf(handed));
    print("panel refresh (whole)", figuresOf(refresh));
  }

  std::vector<double> findmnt;
  for (int i = 0; i < 20; ++i) {
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    const Clock::time_point start = Clock::now();
    process.start(QStringLiteral("findmnt"), {QStringLiteral("--df")});
    if (!process.waitForFinished(10000) || process.exitCode() != 0) {
      std::printf("findmnt --df did not run\n");
      break;
    }
    findmnt.push_back(milliseconds(Clock::now() - start));
  }
  if (!findmnt.empty())
    print("findmnt --df (whole process)", figuresOf(findmnt));
  std::filesystem::remove_all(*scratch);
  return status;
}
