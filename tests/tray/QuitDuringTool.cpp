// The application's quit in the middle of a tool's clean command, on the real model, executor,
// tool runner and journal of the fake home it is started in:
//   bl_quit_during_tool FOLDER TOOL FINISH_MS
// scans FOLDER, frees its folder "envs/old" through the conda rule's command, run as TOOL (a
// script standing in for conda), and waits for a SIGTERM: then it quits as the application's
// main() does, giving the file work FINISH_MS before it is stopped, and prints what the user is
// told. Exit status 0 when the file work ended, 3 when it was given up, 2 on a bad start.
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "AppModel.h"
#include "FileWorkOnQuit.h"
#include "support/ShownTree.h"

using namespace baylark;

int main(int argc, char **argv) {
  QApplication application(argc, argv);
  shell::quitOnTerminationSignals();
  if (argc != 4)
    return 2;
  const std::string folder = argv[1], tool = argv[2];
  const int finishMs = std::stoi(argv[3]);

  ModelEnv env = ModelEnv::system({"baylark"});
  env.locateTool = [tool](const std::string &name,
                          const std::string &) -> std::optional<std::string> {
    if (name == "conda")
      return tool;
    return std::nullopt;
  };
  AppModel model(std::move(env));
  model.scan(ScanTarget::folder(folder), false);

  bool started = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (started || model.phase() != Phase::ready() || !model.tree())
      return;
    const auto node = model.tree()->find(folder + "/envs/old");
    if (!node)
      return;
    const Rule conda =
        bltest::makeRule("envs", Safety::safe, Rule::Action::Kind::command, "conda.envRemove");
    bltest::showTree(model, model.tree(), {RuleMatch{conda, *node}});
    model.freeItems({*node});
    started = true;
    std::printf("freeing\n");
    std::fflush(stdout);
  });
  watch.start(1);
  QApplication::exec();
  watch.stop();
  const bool ended = shell::letFileWorkEnd(model, {finishMs, 20000});
  std::printf("%s\n", qPrintable(shell::quitMessage(model, ended)));
  std::fflush(stdout);
  if (!ended)
    ::_exit(3); // as the application: a tool left running is not waited for
  shell::stopBackgroundWork(model);
  return 0;
}
