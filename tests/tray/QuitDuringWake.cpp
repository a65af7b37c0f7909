// A hibernated project's wake cut short by the application's quit, and a later History restore,
// on the real model, executor, tool runner and journal of the fake home it is started in:
//   bl_quit_during_wake wake FOLDER TOOL
// scans FOLDER, wakes the hibernated project it finds there with TOOL standing in for npm, and
// waits for a SIGTERM: then it quits as the application's main() does and prints what the user
// is told. Exit status 0 when nothing was left running, 3 when the file work was given up.
//   bl_quit_during_wake restore FOLDER FILE
// scans FOLDER, moves FILE (elsewhere) to the Trash and restores it from History, then ends.
// Exit status 0 once restored. 2 on a bad start in either mode.
#include <QApplication>
#include <QThread>
#include <cstdio>
#include <functional>
#include <string>
#include <unistd.h>

#include "AppModel.h"
#include "FileWorkOnQuit.h"
#include "support/LookedEntries.h"

using namespace baylark;

namespace {

// Turns the event loop until `done` holds; false after a minute.
bool turnUntil(const std::function<bool()> &done) {
  for (int turns = 0; turns < 60000; ++turns) {
    if (done())
      return true;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    QThread::msleep(1);
  }
  return done();
}

int wake(AppModel &model) {
  if (model.hibernatedProjects().empty())
    return 2;
  model.wakeProject(model.hibernatedProjects().front());
  std::printf("waking %s\n", model.hibernatedProjects().front().name.c_str());
  std::fflush(stdout);
  QApplication::exec();
  const bool ended = shell::letFileWorkEnd(model, {20000, 20000});
  std::printf("%s\n", qPrintable(shell::quitMessage(model, ended)));
  std::fflush(stdout);
  if (!ended)
    ::_exit(3); // as the application: a step left running is not waited for
  shell::stopBackgroundWork(model);
  return 0;
}

int restore(AppModel &model, const std::string &file) {
  const auto moved = model.journal().recordTrash(bltest::batchDate(), bltest::looked({{file, 1}}),
                                                 {}, false, model.removalGuard());
  if (!moved.batch)
    return 2;
  model.restoreBatch(moved.batch->id);
  if (!turnUntil([&] { return model.restoringBatches().empty() && !model.hasFileWork(); }))
    return 3;
  std::printf("%s\n", qPrintable(model.toastText().value_or(QString())));
  shell::stopBackgroundWork(model);
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  QApplication application(argc, argv);
  shell::quitOnTerminationSignals();
  if (argc != 4)
    return 2;
  const std::string mode = argv[1], folder = argv[2], given = argv[3];

  ModelEnv env = ModelEnv::system({"baylark"});
  env.locateTool = [given](const std::string &name,
                           const std::string &) -> std::optional<std::string> {
    if (name == "npm")
      return given;
    return std::nullopt;
  };
  AppModel model(std::move(env));
  model.scan(ScanTarget::folder(folder), false);
  if (!turnUntil([&] { return model.phase() == Phase::ready() && model.tree(); }))
    return 2;
  if (mode == "wake")
    return wake(model);
  if (mode == "restore")
    return restore(model, given);
  return 2;
}
