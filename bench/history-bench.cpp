// The window's main thread beside a long History and a long exclusion list: the application's
// window over the live model in a scratch home whose History holds BATCHES batches (100,000 by
// default), the newest one a real Trash batch. A timer pings the main thread every 16 ms, as a
// window's frames would, and the longest gap between two pings is the longest stall. Prints
// that stall at launch (the model's making, then the window until it has drawn and settled), on
// opening History, on scrolling it from end to end, and on a restore of its newest batch; then
// the main-thread part of a Free (the call itself and the longest stall until it ended) with
// EXCLUSIONS stored exclusions (10,000 by default) and with none. Run it under a display:
//   tests/support/with-xvfb build/bench/history-bench [BATCHES] [EXCLUSIONS]
// Never touches the user's own home, Trash or settings.
#include <QApplication>
#include <QElapsedTimer>
#include <QQuickItem>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "BenchWindow.h"
#include "HistoryPresenter.h"
#include "OperationJournal.h"
#include "Prefs.h"
#include "ScratchHome.h"
#include "StoredJson.h"
#include "Uuid.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"

using namespace baylark;

namespace {

// The longest gap between two pings of a 16 ms timer on the main thread, from start() on.
class StallProbe {
public:
  StallProbe() {
    ping_.setInterval(16);
    QObject::connect(&ping_, &QTimer::timeout, [this] { tick(); });
  }
  void start() {
    longest_ = 0;
    since_.start();
    ping_.start();
  }
  // The longest gap, the one running now included.
  double stop() {
    tick();
    ping_.stop();
    return longest_;
  }

private:
  void tick() {
    longest_ = std::max(longest_, static_cast<double>(since_.nsecsElapsed()) / 1e6);
    since_.restart();
  }
  QTimer ping_;
  QElapsedTimer since_;
  double longest_ = 0;
};

// Turns the event loop until `done` holds or `limitMs` passed; false on the limit.
bool turnUntil(const std::function<bool()> &done, int limitMs) {
  QElapsedTimer waited;
  waited.start();
  while (!done()) {
    if (waited.elapsed() > limitMs)
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

void turnFor(int ms) {
  turnUntil([] { return false; }, ms);
}

QQuickItem *findItem(QQuickItem *item, const QString &name) {
  if (!item)
    return nullptr;
  if (item->objectName() == name && item->isVisible())
    return item;
  for (QQuickItem *child : item->childItems())
    if (QQuickItem *found = findItem(child, name))
      return found;
  return nullptr;
}

OperationJournal::Batch historyBatch(int i, const std::string &home) {
  const std::string name = "report-" + std::to_string(i) + ".pdf";
  OperationJournal::Item item{home + "/Documents/old/" + name,
                              home + "/.local/share/Trash/files/" + name,
                              4096u + uint64_t(i),
                              std::nullopt,
                              FileIdentity{2049, 1000000u + uint64_t(i)},
                              int64_t(1700000000) * 1'000'000'000 + i};
  return {uuid::make(), 1700000000 + i * 60, {item}, std::nullopt, false};
}

// A History of `count` batches: `count` - 1 made up, then one real move of a file to the Trash
// (the one a restore brings back). Its id, or empty when it could not be made.
std::string writeHistory(int count, const std::string &home) {
  std::vector<OperationJournal::Batch> batches;
  batches.reserve(static_cast<size_t>(count));
  for (int i = 0; i + 1 < count; ++i)
    batches.push_back(historyBatch(i, home));
  const std::string file = OperationJournal::defaultFilePath();
  const auto text = storedJsonText(OperationJournal::toJson(batches));
  if (!text || writeFileAtomically(file, *text) != 0)
    return {};
  const std::string real = home + "/restore-me.txt";
  const int fd = ::open(real.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0)
    return {};
  ::close(fd);
  OperationJournal journal(file);
  const auto recorded = journal.recordTrash({{real, 1}}, {}, false);
  return recorded.batch ? recorded.batch->id : std::string();
}

std::vector<std::string> exclusions(int count, const std::string &home) {
  std::vector<std::string> list;
  for (int i = 0; i < count; ++i)
    list.push_back(home + "/Archive/kept/" + std::to_string(i % 97) + "/folder-" +
                   std::to_string(i));
  return list;
}

struct Free {
  double callMs = 0;
  double longestMs = 0;
};

// Frees `count` of the files scanned in the model's tree, in the folder `folder`.
Free timedFree(AppModel &model, const std::string &folder, int first, int count) {
  std::vector<int> nodes;
  for (int i = first; i < first + count; ++i)
    if (const auto node = model.tree()->find(folder + "/f" + std::to_string(i)))
      nodes.push_back(*node);
  StallProbe probe;
  probe.start();
  QElapsedTimer call;
  call.start();
  model.freeItems(nodes);
  const double callMs = static_cast<double>(call.nsecsElapsed()) / 1e6;
  turnUntil([&] { return !model.isRemoving(); }, 60000);
  return {callMs, probe.stop()};
}

} // namespace

int main(int argc, char **argv) {
  const int batches = argc > 1 ? std::max(2, std::atoi(argv[1])) : 100000;
  const int excluded = argc > 2 ? std::max(0, std::atoi(argv[2])) : 10000;
  const auto scratch = useScratchHome("history-bench");
  if (!scratch)
    return 1;
  const std::string home = std::getenv("HOME");
  QApplication application(argc, argv);
  const std::string restorable = writeHistory(batches, home);
  if (restorable.empty()) {
    std::fprintf(stderr, "the History could not be written\n");
    return 1;
  }
  const std::string folder = home + "/free-me";
  paths::makeFolders(folder);
  for (int i = 0; i < 40; ++i)
    if (const int fd =
            ::open((folder + "/f" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        fd >= 0)
      ::close(fd);
  {
    Prefs prefs;
    prefs.setHasSeenWelcome(true);
    prefs.setExclusions(exclusions(excluded, home));
  }
  std::printf("history-bench: %d batches, %d exclusions, display %s\n", batches, excluded,
              qgetenv("DISPLAY").constData());
  int status = 0;
  {
    StallProbe probe;
    probe.start();
    QElapsedTimer making;
    making.start();
    auto bench = std::make_unique<BenchWindow>();
    const double madeMs = static_cast<double>(making.nsecsElapsed()) / 1e6;
    if (!bench->show())
      return 1;
    bool drawn = false;
    QObject::connect(bench->window, &QQuickWindow::frameSwapped, bench->window,
                     [&drawn] { drawn = true; });
    turnUntil([&] { return drawn; }, 30000);
    turnFor(3000); // whatever the launch left for the event loop
    std::printf("launch: model and window made in %.0f ms; longest stall until 3 s after the "
                "first frame %.0f ms\n",
                madeMs, probe.stop());

    AppModel &model = bench->model;
    model.scan(ScanTarget::folder(folder), false);
    if (!turnUntil([&] { return model.phase().kind() == Phase::Kind::ready; }, 60000)) {
      std::fprintf(stderr, "the scan did not end\n");
      return 1;
    }
    turnFor(500);

    probe.start();
    QElapsedTimer opening;
    opening.start();
    model.show(Screen(Screen::Kind::history));
    QQuickItem *list = nullptr;
    const bool shown = turnUntil(
        [&] {
          list = findItem(bench->window->contentItem(), QStringLiteral("historyList"));
          return list && findItem(list, QStringLiteral("historyRow0"));
        },
        120000);
    const double openMs = static_cast<double>(opening.nsecsElapsed()) / 1e6;
    turnFor(1000);
    std::printf("opening History: rows shown after %.0f ms%s; longest stall %.0f ms\n", openMs,
                shown ? "" : " (NOT SHOWN)", probe.stop());
    if (!shown)
      return 1;

    probe.start();
    for (int step = 0; step < 120; ++step) {
      list->setProperty("contentY", list->property("contentY").toDouble() + 4000);
      turnFor(16);
    }
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    turnFor(200);
    QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, batches / 2),
                              Q_ARG(int, 0 /* Beginning */));
    turnFor(200);
    QMetaObject::invokeMethod(list, "positionViewAtBeginning");
    turnFor(500);
    std::printf("scrolling History end to end: longest stall %.0f ms\n", probe.stop());

    probe.start();
    QElapsedTimer restoring;
    restoring.start();
    bench->shell.windowModel().historyPresenter()->restore(QString::fromStdString(restorable));
    const bool restored = turnUntil([&] { return model.restoringBatches().empty(); }, 120000);
    const double restoreMs = static_cast<double>(restoring.nsecsElapsed()) / 1e6;
    turnUntil([&] { return model.phase().kind() == Phase::Kind::ready; }, 60000);
    turnFor(1000);
    std::printf("restore of the newest batch: done after %.0f ms%s (%s); longest stall %.0f ms\n",
                restoreMs, restored ? "" : " (NOT DONE)",
                model.toastText().value_or(QString()).toUtf8().constData(), probe.stop());

    // The Free: ten files at a time, with the exclusions stored, then without.
    model.show(Screen(Screen::Kind::explore));
    turnUntil([&] { return model.phase().kind() == Phase::Kind::ready && model.tree(); }, 60000);
    turnFor(500);
    const Free with = timedFree(model, folder, 0, 10);
    model.env().prefs->setExclusions({});
    turnFor(200);
    const Free without = timedFree(model, folder, 10, 10);
    std::printf("Free of 10 files with %d exclusions: the call %.1f ms, longest stall %.1f ms; "
                "with none: the call %.1f ms, longest stall %.1f ms\n",
                excluded, with.callMs, with.longestMs, without.callMs, without.longestMs);
    if (!restored)
      status = 1;
  }
  std::filesystem::remove_all(*scratch);
  return status;
}
