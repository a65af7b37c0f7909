// Freeing through the model on the real freedesktop Trash of a scratch home: a batch of many
// small files, then one folder holding as many files. Prints the wall time of each removal and
// the main thread's longest stall meanwhile, seen as the largest gap between the ticks of a
// 1 ms timer on the main thread. Then the Downloads check after a removal (forgetRemoved) with
// two large downloads of the same content (sparse files, read whole by the comparison): the
// longest stall, beside the time the comparison takes when it runs on the main thread.
// Usage: freeing-bench [file count] [GiB per download] [depth]: with a depth, the batch's files
// lie that many folders below it (deep items, each with a long road to walk again). Never
// touches the user's own home, Trash or settings.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "AppModel.h"
#include "DiskScanner.h"
#include "DownloadsHygiene.h"
#include "ModelEnv.h"
#include "QtExecutor.h"
#include "platform/Paths.h"
#include "support/ArrangeModel.h"

using namespace baylark;

namespace {

class NoRules final : public RuleSource {
public:
  RuleFeedStore::UpdateResult update() override {
    return RuleFeedStore::UpdateResult::notModified();
  }
  std::optional<RuleCatalog> currentCatalog(const std::vector<std::string> &) override {
    return std::nullopt;
  }
  std::optional<RuleCatalog> bundledCatalog(const std::vector<std::string> &) override {
    return std::nullopt;
  }
};

void makeFiles(const std::string &folder, int count) {
  paths::makeFolders(folder);
  for (int i = 0; i < count; ++i) {
    const std::string path = folder + "/f" + std::to_string(i);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      (void)!::write(fd, "x", 1);
      ::close(fd);
    }
  }
}

struct MainThreadTimes {
  double wallMs = 0;    // until `done` held
  double startMs = 0;   // the call of `start` itself
  double longestMs = 0; // the longest gap between two ticks, the call included
};

// Runs `start` on the main thread, then the event loop until `done` holds.
MainThreadTimes timedOnMainThread(const std::function<void()> &start,
                                  const std::function<bool()> &done) {
  QElapsedTimer wall, sinceTick;
  double longest = 0;
  QTimer ticker;
  ticker.setInterval(1);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    longest = std::max(longest, static_cast<double>(sinceTick.nsecsElapsed()) / 1e6);
    sinceTick.restart();
  });
  wall.start();
  sinceTick.start();
  ticker.start();
  start();
  const double startMs = static_cast<double>(sinceTick.nsecsElapsed()) / 1e6;
  longest = std::max(longest, startMs);
  sinceTick.restart();
  while (!done())
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  ticker.stop();
  return {static_cast<double>(wall.nsecsElapsed()) / 1e6, startMs, longest};
}

// Frees `nodes` of the model's tree; returns (wall ms, longest main-thread gap ms).
std::pair<double, double> timedFree(AppModel &model, const std::vector<int> &nodes) {
  const MainThreadTimes times =
      timedOnMainThread([&] { model.freeItems(nodes); }, [&] { return !model.isRemoving(); });
  return {times.wallMs, times.longestMs};
}

// A file of `bytes` zeros that takes no space.
bool makeSparse(const std::string &path, off_t bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const bool made = fd >= 0 && ::ftruncate(fd, bytes) == 0;
  if (fd >= 0)
    ::close(fd);
  return made;
}

// A removal next to two large downloads of one content: the model's stall, then the time the
// comparison takes on the calling thread (where it ran at every removal before).
void downloadsAfterARemoval(AppModel &model, const std::string &home, int gibibytes) {
  const std::string downloads = home + "/Downloads";
  paths::makeFolders(downloads);
  const off_t bytes = off_t(gibibytes) << 30;
  if (!makeSparse(downloads + "/disk.iso", bytes) ||
      !makeSparse(downloads + "/disk (1).iso", bytes) || !makeSparse(downloads + "/notes.txt", 1)) {
    std::printf("downloads: cannot make the files\n");
    return;
  }
  // Both runs below read the files from the page cache: one read first puts them there.
  DownloadsHygiene::sameContents(downloads + "/disk.iso", downloads + "/disk (1).iso");
  const auto tree = DiskScanner::scan(home, 4);
  bltest::arrange(model)
      .setTree(tree)
      .setCategorizer(std::make_shared<Categorizer>(tree, std::vector<RuleMatch>{}))
      .setDownloadFindings({});
  ::unlink((downloads + "/notes.txt").c_str());
  const MainThreadTimes times =
      timedOnMainThread([&] { model.forgetRemoved({downloads + "/notes.txt"}); },
                        [&] { return !model.downloadFindings().empty(); });
  std::printf("downloads: forgetRemoved beside two %d GiB files: %.1f ms, longest main-thread "
              "stall %.1f ms until the findings landed (%.0f ms)\n",
              gibibytes, times.startMs, times.longestMs, times.wallMs);
  QElapsedTimer onMainThread;
  onMainThread.start();
  const auto found = DownloadsHygiene::findings(*tree, *tree->find(downloads), {},
                                                DownloadsHygiene::sameContents, {});
  std::printf("downloads: the same findings made on the main thread, as every forgetRemoved "
              "did before: %.0f ms (%zu finding)\n",
              static_cast<double>(onMainThread.nsecsElapsed()) / 1e6, found.size());
}

} // namespace

int main(int argc, char **argv) {
  const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
  const int gibibytes = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2;
  const int depth = argc > 3 ? std::max(0, std::atoi(argv[3])) : 0;
  char scratch[] = "/tmp/freeing-bench-XXXXXX";
  if (!mkdtemp(scratch))
    return 1;
  const std::string home = scratch;
  setenv("HOME", scratch, 1);
  setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
  QCoreApplication app(argc, argv);

  std::string deep = home + "/batch";
  for (int level = 0; level < depth; ++level)
    deep += "/level" + std::to_string(level);
  makeFiles(deep, count);
  makeFiles(home + "/folder", count);
  const auto tree = DiskScanner::scan(home, 4);

  ModelEnv env = ModelEnv::system({});
  env.rules = std::make_shared<NoRules>();
  env.journalFile = home + "/journal.json";
  env.desktop.playTrashSound = [] {};
  env.collectGhostReport = [] { return GhostReport{}; };
  AppModel model(env);
  bltest::arrange(model)
      .setTree(tree)
      .setCategorizer(std::make_shared<Categorizer>(tree, std::vector<RuleMatch>{}))
      .setPhase(Phase::ready());

  std::vector<int> files;
  const int batch = *tree->find(deep);
  for (int node = 0; node < tree->count(); ++node)
    if (tree->parent(node) == batch)
      files.push_back(node);
  const auto [batchMs, batchStall] = timedFree(model, files);
  std::printf("model: %zu files %d folders deep in one batch: %.0f ms, longest main-thread stall "
              "%.1f ms\n",
              files.size(), depth, batchMs, batchStall);
  const auto [folderMs, folderStall] = timedFree(model, {*tree->find(home + "/folder")});
  std::printf("model: one folder of %d files: %.0f ms, longest main-thread stall %.1f ms\n", count,
              folderMs, folderStall);
  std::printf("toast: %s\n", model.toastText().value_or(QString()).toStdString().c_str());
  downloadsAfterARemoval(model, home, gibibytes);
  std::string remove = "rm -rf '" + home + "'";
  return std::system(remove.c_str()) == 0 ? 0 : 1;
}
