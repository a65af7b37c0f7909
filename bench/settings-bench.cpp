// The window's main thread beside a settings file just under its read limit: the application's
// window over the live model in a scratch home whose Baylark.conf, written by hand, holds
// EXCLUSIONS exclusions (as many as fit in 8.38 MB by default, about 110,000; the first
// EXISTING of them, 1,000 by default, folders that the scan meets) in the one line QSettings
// writes. A timer pings the main thread every 16 ms, as a window's frames would: the longest
// gap between two pings is the longest stall, printed with the most CPU time the main thread
// spent in one gap. Prints them for a scan of the home (2,000 folders of 10 files beside the
// excluded ones), from the call until 1 s after the tree shows, with the call's own time and
// the longest wait for the scan's progress; then for a rescan, and for the settings' "+" that
// adds one folder to the list, with the Exclusions tab shown, until the tab lists it. First the
// launch: the time to make the settings, the model and the window on the main thread (with its
// CPU time), to the first frame and to the start decision, which needs the settings read. Under a
// display:
//   tests/support/with-xvfb build/bench/settings-bench [EXCLUSIONS] [EXISTING] [PADDING_MB]
// (PADDING_MB: that many MB of comments first, a file over the read limit.)
// Never touches the user's own home, Trash or settings.
#include <QApplication>
#include <QElapsedTimer>
#include <QQuickWindow>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "AppModel.h"
#include "BenchWindow.h" // the window's QML modules
#include "MainThreadStalls.h"
#include "Prefs.h"
#include "ScratchHome.h"
#include "SettingsPresenter.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "support/LiveShellServices.h"

using namespace baylark;

namespace {

// The size of the file the window froze on: under the read limit, so it is read as it is.
constexpr size_t fileBytes = 8380000;

std::string excludedFolder(const std::string &home, int i) {
  return home + "/Archive/kept/" + std::to_string(i % 97) + "/folder-" + std::to_string(i);
}

// The settings as a user writes them by hand: a comment, the welcome passed, and the list in
// the form QSettings writes (one line, ", " between paths). How many exclusions it holds.
// With `paddingMb`, that many MB of comment lines come first: a file over the read limit, of
// which only the exclusions and the welcome are read.
int writeSettings(const std::string &home, int wanted, int paddingMb) {
  std::string list;
  int count = 0;
  for (; wanted > 0 ? count < wanted : list.size() + 200 < fileBytes; ++count)
    list += (count ? ", " : "") + excludedFolder(home, count);
  std::string text = "; kept by hand: never scan or free these\n";
  while (text.size() < size_t(paddingMb) * 1000000)
    text += "; an old note kept by hand, long enough to need no other line beside it\n";
  text += "[General]\nhasSeenWelcome=true\nexclusions=" + list + "\n";
  const std::string file = Prefs::filePath();
  paths::makeFolders(parentFolder(file));
  if (writeFileAtomically(file, text) != 0)
    return -1;
  std::printf("Baylark.conf: %zu bytes (the read limit is %zu), %d exclusions\n", text.size(),
              Prefs::readLimit, count);
  return count;
}

void makeFile(const std::string &path) {
  if (const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644); fd >= 0)
    ::close(fd);
}

// The home to scan: `existing` excluded folders with a file each, and 2,000 folders of 10 files.
void makeHome(const std::string &home, int existing) {
  for (int i = 0; i < existing; ++i) {
    paths::makeFolders(excludedFolder(home, i));
    makeFile(excludedFolder(home, i) + "/kept.bin");
  }
  for (int folder = 0; folder < 2000; ++folder) {
    const std::string path =
        home + "/work/" + std::to_string(folder % 40) + "/f" + std::to_string(folder);
    paths::makeFolders(path);
    for (int file = 0; file < 10; ++file)
      makeFile(path + "/" + std::to_string(file) + ".txt");
  }
}

struct TimedScan {
  double callMs = 0;
  double scanMs = 0;
  double longestProgressWaitMs = 0; // between the call, each progress shown and the tree shown
  StallProbe::Stall longest;
  bool ended = false;
};

TimedScan timedScan(AppModel &model, const ScanTarget &target, bool refresh) {
  TimedScan timed;
  QElapsedTimer sinceProgress;
  QObject watcher;
  QObject::connect(&model, &AppModel::phaseChanged, &watcher, [&] {
    timed.longestProgressWaitMs = std::max(timed.longestProgressWaitMs,
                                           static_cast<double>(sinceProgress.nsecsElapsed()) / 1e6);
    sinceProgress.restart();
  });
  StallProbe probe;
  probe.start();
  QElapsedTimer call;
  call.start();
  sinceProgress.start();
  model.scan(target, refresh);
  timed.callMs = static_cast<double>(call.nsecsElapsed()) / 1e6;
  timed.ended = turnUntil(
      [&] { return model.phase().kind() == Phase::Kind::ready && !model.isRefreshing(); }, 600000);
  timed.scanMs = static_cast<double>(call.nsecsElapsed()) / 1e6;
  timed.longestProgressWaitMs = std::max(timed.longestProgressWaitMs,
                                         static_cast<double>(sinceProgress.nsecsElapsed()) / 1e6);
  turnFor(1000); // what the scan's end left for the event loop
  timed.longest = probe.stop();
  return timed;
}

void print(const char *what, const TimedScan &scan) {
  std::printf("%s: the call %.1f ms, the tree shown after %.0f ms%s, the longest wait for "
              "progress %.0f ms\n",
              what, scan.callMs, scan.scanMs, scan.ended ? "" : " (NOT ENDED)",
              scan.longestProgressWaitMs);
  printStall((std::string(what) + ", until 1 s after the tree shows").c_str(), scan.longest);
}

} // namespace

int main(int argc, char **argv) {
  const int wanted = argc > 1 ? std::max(0, std::atoi(argv[1])) : 0;
  const int existing = argc > 2 ? std::max(0, std::atoi(argv[2])) : 1000;
  const int paddingMb = argc > 3 ? std::max(0, std::atoi(argv[3])) : 0;
  std::setvbuf(stdout, nullptr, _IOLBF, 0); // each line as it is printed, into a pipe too
  const auto scratch = useScratchHome("settings-bench");
  if (!scratch)
    return 1;
  const std::string home = std::getenv("HOME");
  QApplication application(argc, argv);
  makeHome(home, existing);
  const int count = writeSettings(home, wanted, paddingMb);
  if (count < 0) {
    std::fprintf(stderr, "the settings could not be written\n");
    return 1;
  }
  std::printf("settings-bench: %d of them existing folders in the scanned home, display %s\n",
              std::min(existing, count), qgetenv("DISPLAY").constData());
  int status = 0;
  {
    // The launch as the application makes it: the settings, the model and the window made on
    // the main thread, the window shown, its first frame, then the start decision, which needs
    // the settings read (the welcome passed: the home screen).
    StallProbe probe;
    probe.start();
    QElapsedTimer launch;
    launch.start();
    const double cpuBefore = threadCpuMs();
    auto model = std::make_unique<AppModel>(ModelEnv::system({"baylark"}));
    auto live = std::make_unique<bltest::LiveShellWindow>(*model);
    if (!live->window)
      return 1;
    const double madeMs = static_cast<double>(launch.nsecsElapsed()) / 1e6;
    const double madeCpuMs = threadCpuMs() - cpuBefore;
    live->window->show();
    bool drawn = false;
    QObject::connect(live->window, &QQuickWindow::frameSwapped, live->window,
                     [&drawn] { drawn = true; });
    turnUntil([&] { return drawn; }, 60000);
    const double drawnMs = static_cast<double>(launch.nsecsElapsed()) / 1e6;
    const bool decided =
        turnUntil([&] { return model->phase().kind() != Phase::Kind::idle; }, 60000);
    const double decidedMs = static_cast<double>(launch.nsecsElapsed()) / 1e6;
    turnFor(2000);
    std::printf("launch: the settings, model and window made in %.0f ms (main-thread CPU %.0f ms), "
                "the first frame after %.0f ms, the start decision (%s) after %.0f ms%s\n",
                madeMs, madeCpuMs, drawnMs,
                model->phase().kind() == Phase::Kind::home ? "home" : "not home", decidedMs,
                decided ? "" : " (NOT DECIDED)");
    printStall("launch, from the settings' making until 2 s after the first frame", probe.stop());

    const TimedScan first = timedScan(*model, ScanTarget::folder(home), false);
    print("a scan of the home", first);
    const TimedScan again = timedScan(*model, model->target(), true);
    print("a rescan", again);
    if (!first.ended || !again.ended)
      status = 1;

    // The settings' "+" on the Exclusions tab shown: one folder more, until the tab shows it.
    SettingsPresenter &settings = live->shell.settingsPresenter();
    live->shell.windowModel().openSettings(1);
    turnFor(2000);
    const std::string added = home + "/work/0";
    const int rowsBefore = settings.exclusionRows()->count();
    probe.start();
    QElapsedTimer adding;
    adding.start();
    settings.addChosenFolders({added});
    const double callMs = static_cast<double>(adding.nsecsElapsed()) / 1e6;
    const bool listed =
        turnUntil([&] { return settings.exclusionRows()->count() == rowsBefore + 1; }, 60000);
    const double listedMs = static_cast<double>(adding.nsecsElapsed()) / 1e6;
    turnFor(500);
    std::printf("the settings' \"+\" (%d rows shown): the call %.1f ms, listed after %.0f ms%s\n",
                rowsBefore, callMs, listedMs, listed ? "" : " (NOT LISTED)");
    printStall("the settings' \"+\", until 0.5 s after it was listed", probe.stop());
    live.reset(); // before the model it shows
  }
  std::filesystem::remove_all(*scratch);
  return status;
}
