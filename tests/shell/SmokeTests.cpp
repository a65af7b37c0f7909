#include <gtest/gtest.h>

#include <QProcess>
#include <QQuickWindow>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "AppModel.h"
#include "Prefs.h"
#include "Shell.h"
#include "support/GuiApplication.h"
#include "support/LiveShellServices.h"
#include "support/ShellWindow.h"
#include "support/TempDir.h"
#include "support/WaitForWindow.h"
#include "support/WaitUntil.h"
#include "support/WindowDriver.h"
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Baylark_KitPlugin)
Q_IMPORT_QML_PLUGIN(Baylark_ShellPlugin)

using namespace baylark;
using namespace baylark::shell;

// Under an X server of its own (tests/support/with-xvfb), in the fake home every test gets: the
// real program starts and stays up, and the application's window with the live model shows the
// home screen and a finished scan of a fixture folder; both are saved as screenshots.
namespace {

const std::filesystem::path shots = std::filesystem::path(BL_TEST_BINARY_DIR);

void saveShot(QQuickWindow *window, const char *name) {
  const QImage image = bltest::WindowDriver([window] {
                         return window;
                       }).screenshot(QString::fromStdString((shots / name).string()));
  EXPECT_GT(image.width(), 1000);
}

void makeFixture(const std::filesystem::path &root) {
  std::filesystem::create_directories(root / "photos");
  std::filesystem::create_directories(root / "node_modules" / "left-pad");
  std::ofstream(root / "photos" / "beach.jpg") << std::string(300000, 'p');
  std::ofstream(root / "notes.txt") << std::string(20000, 'n');
  std::ofstream(root / "node_modules" / "left-pad" / "index.js") << std::string(120000, 'j');
}

} // namespace

TEST(Smoke, TheProgramStartsAndKeepsItsWindow) {
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
  process.setProcessEnvironment(environment);
  process.start(QStringLiteral(BL_BAYLARK), {QStringLiteral("--limited")});
  ASSERT_TRUE(process.waitForStarted());
  // It is still running a moment later: it did not fail to load its window.
  EXPECT_FALSE(process.waitForFinished(2500)) << process.readAllStandardError().toStdString();
  EXPECT_EQ(process.state(), QProcess::Running);
  process.terminate();
  process.waitForFinished(10000);
}

TEST(Smoke, TheWindowScansAFixtureToReady) {
  bltest::guiApplication(nullptr);
  Prefs().setHasSeenWelcome(true);
  bltest::TempDir fixture;
  makeFixture(fixture.path());

  ModelEnv env = ModelEnv::system({"baylark"});
  const std::shared_ptr<Executor> executor = env.executor;
  {
    AppModel model(std::move(env));
    bltest::LiveShellWindow live(model);
    Shell &shell = live.shell;
    QQuickWindow *window = live.window;
    ASSERT_NE(window, nullptr);
    window->show();
    ASSERT_TRUE(bltest::windowExposed(window));
    ASSERT_TRUE(bltest::waitUntil([&] { return model.phase() == Phase::home(); }));
    saveShot(window, "shell-home.png");

    model.scan(ScanTarget::folder(fixture.path()), false);
    bltest::waitUntil([&] { return bltest::scanEnded(model.phase()); });
    ASSERT_EQ(model.phase(), Phase::ready()) << model.phase().message().toStdString();
    bltest::WindowDriver([window] { return window; }).atRest();
    EXPECT_EQ(shell.windowModel().route(), QStringLiteral("explore"));
    EXPECT_TRUE(shell.windowModel().showRescan());
    saveShot(window, "shell-ready.png");
  }
}
