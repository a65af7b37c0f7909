// The application window's resident size over repeated scans: the Shell's real window over the
// live model scans a folder again and again and prints the resident set after each scan, then
// the first beside the last. Run under a display (tests/support/with-xvfb):
//   tests/support/with-xvfb build/bench/window-memory-bench [FOLDER] [SCANS]
// Without FOLDER it makes a fixture of 20,000 small files in a temp folder. Home, settings and
// the Trash live in a temp folder, never the user's own.
#include <QApplication>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "AppModel.h"
#include "Prefs.h"
#include "ScratchHome.h"
#include "Shell.h"
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Baylark_KitPlugin)
Q_IMPORT_QML_PLUGIN(Baylark_AppPlugin)

using namespace baylark;

namespace {

double residentMegabytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1e6;
}

void makeFixture(const std::filesystem::path &root) {
  for (int folder = 0; folder < 200; ++folder)
    for (int item = 0; item < 100; ++item) {
      const std::filesystem::path path =
          root / ("folder" + std::to_string(folder)) / ("file" + std::to_string(item) + ".txt");
      std::filesystem::create_directories(path.parent_path());
      std::ofstream(path) << std::string(static_cast<size_t>(100 + item * 37), 'x');
    }
}

} // namespace

int main(int argc, char **argv) {
  const auto scratchHome = useScratchHome("memory");
  if (!scratchHome)
    return 1;
  const std::filesystem::path scratch = *scratchHome;
  std::filesystem::path folder =
      argc > 1 ? std::filesystem::path(argv[1]) : std::filesystem::path(scratch) / "fixture";
  const int scans = argc > 2 ? std::max(2, std::atoi(argv[2])) : 10;
  if (argc <= 1)
    makeFixture(folder);

  QApplication application(argc, argv);
  Prefs::setHasSeenWelcome(true);
  double first = 0, last = 0;
  {
    AppModel model(ModelEnv::system({"baylark"}));
    QQmlEngine engine;
    shell::Shell shell(model, "en_US.UTF-8");
    QQuickWindow *window = shell.openMainWindow(engine);
    if (!window)
      return 1;
    window->show();
    QTest::qWaitForWindowExposed(window);
    QTest::qWaitFor([&] { return model.phase() == Phase::home(); }, 10000);
    for (int scan = 1; scan <= scans; ++scan) {
      model.scan(ScanTarget::folder(folder.string()), scan > 1);
      QTest::qWaitFor([&] { return model.phase().kind() == Phase::Kind::scanning; }, 5000);
      if (!QTest::qWaitFor([&] { return model.phase() == Phase::ready(); }, 120000)) {
        std::fprintf(stderr, "scan %d did not finish\n", scan);
        return 1;
      }
      QTest::qWait(800); // the map's frame and the animations settle
      const double resident = residentMegabytes();
      std::printf("after scan %2d: %.1f MB resident\n", scan, resident);
      std::fflush(stdout);
      if (scan == 1)
        first = resident;
      last = resident;
    }
  }
  std::printf("first %.1f MB, last %.1f MB: %+.1f %%\n", first, last,
              100.0 * (last - first) / first);
  std::filesystem::remove_all(scratch);
  return 0;
}
