// The window's main thread beside a long History and a long exclusion list: the application's
// window over the live model in a scratch home whose History holds BATCHES batches (100,000 by
// default), the newest one a real Trash batch. A timer pings the main thread every 16 ms, as a
// window's frames would: the longest gap between two pings is the longest stall, printed with
// the most CPU time the main thread spent in one gap (on a loaded machine a gap also holds the
// time it waited for a core). Prints them at launch (after the model and the window were made,
// until 3 s after the first frame), on opening History, on scrolling it (a hand's fast flick,
// then one ten times faster) and jumping to its end, middle and top, and on a restore of its
// newest batch; then the main-thread part of a Free with EXCLUSIONS stored exclusions (10,000 by
// default) and with none, and the exclusion list a scan reads as it starts. Under a display:
//   tests/support/with-xvfb build/bench/history-bench [BATCHES] [EXCLUSIONS]
// Never touches the user's own home, Trash or settings.
#include <QApplication>
#include <QElapsedTimer>
#include <QQuickItem>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "BenchWindow.h"
#include "HistoryBatches.h"
#include "HistoryPresenter.h"
#include "MainThreadStalls.h"
#include "OperationJournal.h"
#include "Prefs.h"
#include "ScratchHome.h"
#include "StoredJson.h"
#include "TrashMover.h"
#include "Uuid.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "support/LookedEntries.h"
#include "support/TestGuard.h"

using namespace baylark;

namespace {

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
  OperationJournal journal(
      file, std::make_shared<FreedesktopTrash>(paths::xdgDataHome() + "/Trash", ::getuid()));
  const auto recorded = journal.recordTrash(bltest::batchDate(), bltest::looked({{real, 1}}), {},
                                            false, bltest::removalGuard());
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
  StallProbe::Stall longest;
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
    // The model (which read the journal as it was made, before) and the window, each timed;
    // then the longest stall from the window shown until 3 s after its first frame.
    QElapsedTimer making;
    making.start();
    auto madeModel = std::make_unique<AppModel>(ModelEnv::system({"baylark"}));
    const double modelMs = static_cast<double>(making.nsecsElapsed()) / 1e6;
    making.restart();
    auto live = std::make_unique<bltest::LiveShellWindow>(*madeModel);
    const double windowMs = static_cast<double>(making.nsecsElapsed()) / 1e6;
    if (!live->window)
      return 1;
    StallProbe probe;
    probe.start();
    live->window->show();
    bool drawn = false;
    QObject::connect(live->window, &QQuickWindow::frameSwapped, live->window,
                     [&drawn] { drawn = true; });
    turnUntil([&] { return drawn; }, 30000);
    turnFor(3000); // whatever the launch left for the event loop
    std::printf("launch: the model made in %.0f ms, the window in %.0f ms\n", modelMs, windowMs);
    printStall("launch, from the window shown until 3 s after its first frame", probe.stop());

    AppModel &model = *madeModel;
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
          list = findItem(live->window->contentItem(), QStringLiteral("historyList"));
          return list && findItem(list, QStringLiteral("historyRow0"));
        },
        120000);
    const double openMs = static_cast<double>(opening.nsecsElapsed()) / 1e6;
    turnFor(1000);
    std::printf("opening History: rows shown after %.0f ms%s\n", openMs,
                shown ? "" : " (NOT SHOWN)");
    printStall("opening History", probe.stop());
    if (!shown)
      return 1;

    // A flick as fast as a hand gives one, then one a hundred times faster, then jumps to the
    // end, the middle and the top: each shows rows never shown before.
    for (const int step : {400, 4000}) {
      probe.start();
      for (int frame = 0; frame < 120; ++frame) {
        list->setProperty("contentY", list->property("contentY").toDouble() + step);
        turnFor(16);
      }
      const std::string what =
          "scrolling History by " + std::to_string(step) + " points a frame for 2 s";
      printStall(what.c_str(), probe.stop());
      QMetaObject::invokeMethod(list, "positionViewAtBeginning");
      turnFor(300);
    }
    probe.start();
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    turnFor(200);
    QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, batches / 2),
                              Q_ARG(int, 0 /* Beginning */));
    turnFor(200);
    QMetaObject::invokeMethod(list, "positionViewAtBeginning");
    turnFor(500);
    printStall("jumping to History's end, middle and top", probe.stop());

    probe.start();
    QElapsedTimer restoring;
    restoring.start();
    live->shell.windowModel().historyPresenter()->restore(QString::fromStdString(restorable));
    const bool restored = turnUntil([&] { return model.restoringBatches().empty(); }, 120000);
    const double restoreMs = static_cast<double>(restoring.nsecsElapsed()) / 1e6;
    turnUntil([&] { return model.phase().kind() == Phase::Kind::ready; }, 60000);
    turnFor(1000);
    std::printf("restore of the newest batch: done after %.0f ms%s (%s)\n", restoreMs,
                restored ? "" : " (NOT DONE)",
                model.toastText().value_or(QString()).toUtf8().constData());
    printStall("restore of the newest batch, until 1 s after its rescan", probe.stop());

    // The Free: ten files at a time, with the exclusions stored, then without.
    model.show(Screen(Screen::Kind::explore));
    turnUntil([&] { return model.phase().kind() == Phase::Kind::ready && model.tree(); }, 60000);
    turnFor(500);
    const Free with = timedFree(model, folder, 0, 10);
    model.env().prefs->setExclusions({});
    turnFor(200);
    const Free without = timedFree(model, folder, 10, 10);
    std::printf("Free of 10 files with %d exclusions: the call on the main thread %.1f ms; with "
                "none: %.1f ms\n",
                excluded, with.callMs, without.callMs);
    printStall("Free with the exclusions, until it ended", with.longest);
    printStall("Free without exclusions, until it ended", without.longest);
    // What a scan's job reads as it starts, off the main thread: the exclusions as the walker
    // takes them (each resolved to its real path once).
    model.env().prefs->setExclusions(exclusions(excluded, home));
    QElapsedTimer listing;
    listing.start();
    const size_t listed = model.exclusionList().size();
    std::printf("a scan's exclusion list (read by the scan's job as it starts): %zu paths in "
                "%.1f ms\n",
                listed, static_cast<double>(listing.nsecsElapsed()) / 1e6);
    if (!restored)
      status = 1;
    live.reset(); // before the model it shows
  }
  std::filesystem::remove_all(*scratch);
  return status;
}
