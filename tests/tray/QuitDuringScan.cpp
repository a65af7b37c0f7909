// The application's quit while a scan or its analysis runs, on the real model and executor of
// the fake home it is started in:
//   bl_quit_during_scan FOLDER MOMENT
// scans FOLDER and quits the event loop at MOMENT, then ends as the application's main() does:
//   start     at once, before the walk has begun
//   walking   at the first progress of the walk
//   analysing once the walk has ended and its analysis runs
//   ready     once the tree is shown (the Downloads findings and the settings' write under way)
//   refresh   during a refresh of the tree shown, started once it is
// or, when the scan passed that moment between two looks, at the next one.
// Exit status 0 when it ended as the application does; 2 on a bad start.
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "AppModel.h"
#include "FileWorkOnQuit.h"

using namespace baylark;

int main(int argc, char **argv) {
  QApplication application(argc, argv);
  shell::quitOnTerminationSignals();
  if (argc != 3)
    return 2;
  const std::string folder = argv[1], moment = argv[2];
  if (moment != "start" && moment != "walking" && moment != "analysing" && moment != "ready" &&
      moment != "refresh")
    return 2;

  AppModel model(ModelEnv::system({"baylark"}));
  // How far the scan has come; a fast machine may pass a moment between two looks: the quit then
  // comes at the next one.
  const auto reached = [&] {
    switch (model.phase().kind()) {
    case Phase::Kind::scanning:
      return model.phase().files() > 0 ? 1 : 0;
    case Phase::Kind::analyzing:
      return 2;
    case Phase::Kind::ready:
      return 3;
    default:
      return 4;
    }
  };
  const int wanted = moment == "walking" ? 1 : moment == "analysing" ? 2 : 3;
  bool refreshed = false;
  const auto atMoment = [&] {
    if (reached() < wanted)
      return;
    if (moment == "refresh" && !refreshed) {
      refreshed = true;
      model.scan(model.target(), true);
    }
    QApplication::quit();
  };
  QObject::connect(&model, &AppModel::phaseChanged, &application, atMoment);
  model.scan(ScanTarget::folder(folder), false);
  if (moment == "start")
    QTimer::singleShot(0, &application, [] { QApplication::quit(); });
  QApplication::exec();

  const bool ended = shell::letFileWorkEnd(model);
  if (!ended) {
    std::fflush(nullptr);
    ::_exit(3);
  }
  shell::stopBackgroundWork(model);
  std::printf("quit at %s in phase %d\n", moment.c_str(), static_cast<int>(model.phase().kind()));
  std::fflush(stdout);
  return 0;
}
