// Freeing through the model on the real freedesktop Trash of a scratch home: a batch of many
// small files, then one folder holding as many files. Prints the wall time of each removal and
// the main thread's longest stall meanwhile, seen as the largest gap between the ticks of a
// 1 ms timer on the main thread. Never touches the user's own home, Trash or settings.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "AppModel.h"
#include "DiskScanner.h"
#include "ModelEnv.h"
#include "QtExecutor.h"
#include "platform/Paths.h"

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

// Frees `nodes` of the model's tree; returns (wall ms, longest main-thread gap ms).
std::pair<double, double> timedFree(AppModel &model, const std::vector<int> &nodes) {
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
  model.freeItems(nodes);
  longest = std::max(longest, static_cast<double>(sinceTick.nsecsElapsed()) / 1e6);
  sinceTick.restart();
  while (model.isRemoving())
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  ticker.stop();
  return {static_cast<double>(wall.nsecsElapsed()) / 1e6, longest};
}

} // namespace

int main(int argc, char **argv) {
  const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
  char scratch[] = "/tmp/freeing-bench-XXXXXX";
  if (!mkdtemp(scratch))
    return 1;
  const std::string home = scratch;
  setenv("HOME", scratch, 1);
  setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
  QCoreApplication app(argc, argv);

  makeFiles(home + "/batch", count);
  makeFiles(home + "/folder", count);
  const auto tree = DiskScanner::scan(home, 4);

  ModelEnv env = ModelEnv::system({});
  env.rules = std::make_shared<NoRules>();
  env.journalFile = home + "/journal.json";
  env.playTrashSound = [] {};
  env.collectGhostReport = [] { return GhostReport{}; };
  AppModel model(env);
  model.setTree(tree);
  model.setCategorizer(std::make_shared<Categorizer>(tree, std::vector<RuleMatch>{}));
  model.setPhase(Phase::ready());

  std::vector<int> files;
  const int batch = *tree->find(home + "/batch");
  for (int node = 0; node < tree->count(); ++node)
    if (tree->parent(node) == batch)
      files.push_back(node);
  const auto [batchMs, batchStall] = timedFree(model, files);
  std::printf("model: %zu files in one batch: %.0f ms, longest main-thread stall %.1f ms\n",
              files.size(), batchMs, batchStall);
  const auto [folderMs, folderStall] = timedFree(model, {*tree->find(home + "/folder")});
  std::printf("model: one folder of %d files: %.0f ms, longest main-thread stall %.1f ms\n", count,
              folderMs, folderStall);
  std::printf("toast: %s\n", model.toast().value_or(QString()).toStdString().c_str());
  std::string remove = "rm -rf '" + home + "'";
  return std::system(remove.c_str()) == 0 ? 0 : 1;
}
