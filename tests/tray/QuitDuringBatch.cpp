// The application's quit in the middle of a Trash batch, on the real model, executor, Trash
// and journal of the fake home it is started in:
//   bl_quit_during_batch FOLDER QUIT_AT FINISH_MS
// scans FOLDER, frees every item in it, and once QUIT_AT items are in the Trash quits the event
// loop and lets the file work end as the application's main() does, giving it FINISH_MS before
// it is stopped. QUIT_AT below 0: never quits (for a kill mid-batch). Exit status 0 when the
// file work ended, 3 when it was given up, 2 on a bad start. SIGTERM quits as the application
// does.
#include <QApplication>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <unistd.h>

#include "AppModel.h"
#include "FileWorkOnQuit.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

using namespace baylark;

namespace {

// The real Trash, a little slower per item, so that a quit lands mid-batch on any machine.
class SlowTrash final : public TrashMover {
public:
  explicit SlowTrash(std::shared_ptr<TrashMover> trash) : trash_(std::move(trash)) {}
  TrashResult moveToTrash(const std::string &path, const RemovalGuard &guard) override {
    pause();
    return trash_->moveToTrash(path, guard);
  }
  TrashResult moveReopenedToTrash(const ReopenedItem &item, const std::string &path,
                                  const RemovalGuard &guard) override {
    pause();
    return trash_->moveReopenedToTrash(item, path, guard);
  }
  TrashResult restore(const std::string &trashed, const std::string &destination) override {
    return trash_->restore(trashed, destination);
  }
  TrashResult checkRecord(const TrashedItem &item) override { return trash_->checkRecord(item); }
  TrashResult restoreRecord(const TrashedItem &item, const std::string &destination) override {
    return trash_->restoreRecord(item, destination);
  }

private:
  static void pause() { std::this_thread::sleep_for(std::chrono::milliseconds(2)); }
  std::shared_ptr<TrashMover> trash_;
};

size_t itemsInTrash() {
  const auto names = listFolder(paths::xdgDataHome() + "/Trash/files");
  return names ? names->size() : 0;
}

} // namespace

int main(int argc, char **argv) {
  QApplication application(argc, argv);
  shell::quitOnTerminationSignals();
  if (argc != 4)
    return 2;
  const std::string folder = argv[1];
  const long quitAt = std::stol(argv[2]);
  const int finishMs = std::stoi(argv[3]);

  ModelEnv env = ModelEnv::system({"baylark"});
  env.trash = std::make_shared<SlowTrash>(env.trash);
  AppModel model(std::move(env));
  model.scan(ScanTarget::folder(folder), false);

  bool freed = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (!freed && model.phase() == Phase::ready() && model.tree()) {
      std::vector<int> items;
      for (const int child : model.tree()->childRange(0))
        items.push_back(child);
      model.freeItems(items);
      freed = true;
      std::printf("freeing %zu\n", items.size());
      std::fflush(stdout);
    }
    if (freed && quitAt >= 0 && itemsInTrash() >= static_cast<size_t>(quitAt))
      QApplication::quit();
  });
  watch.start(1);
  QApplication::exec();
  watch.stop();
  if (!shell::letFileWorkEnd(model, {finishMs, 5000})) {
    std::fflush(nullptr);
    ::_exit(3); // as the application: a move stuck in the file system is not waited for
  }
  shell::stopBackgroundWork(model);
  return 0;
}
