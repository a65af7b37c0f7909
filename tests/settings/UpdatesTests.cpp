/*
 * Drives Updates through a fake controller that counts writes and check requests and keeps the
 * availability callback. Each test with a controller moves it into Updates but keeps a reference,
 * which stays valid while the Updates object lives, to fire the callback and read the counters. A
 * report of true shows in canCheck after the main event loop has run, so the tests call
 * processEvents before they expect it.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <thread>

#include "AppModel.h"
#include "SettingsPresenter.h"
#include "Updates.h"
#include "support/FakeModelEnv.h"

using namespace baylark;

// The update layer with a fake controller: this build ships none, so the fake proves the wiring.
namespace {

class FakeUpdateController final : public UpdateController {
public:
  bool checks = true;
  bool downloads = false;
  int checkWrites = 0;
  int downloadWrites = 0;
  int checksRun = 0;
  std::function<void(bool)> report;

  bool automaticallyChecks() const override { return checks; }
  void setAutomaticallyChecks(bool on) override {
    checks = on;
    ++checkWrites;
  }
  bool automaticallyDownloads() const override { return downloads; }
  void setAutomaticallyDownloads(bool on) override {
    downloads = on;
    ++downloadWrites;
  }
  void observeCanCheck(std::function<void(bool)> handler) override {
    report = std::move(handler);
    report(false); // once at once
  }
  void checkForUpdates() override { ++checksRun; }
};

} // namespace

TEST(Updates, WithoutAControllerTheFlagsOnlyKeepTheirValues) {
  // With no controller behind it, the value read back below can come only from Updates itself.
  Updates updates(nullptr);
  EXPECT_FALSE(updates.hasController());
  EXPECT_FALSE(updates.canCheck());
  updates.setAutomaticChecks(true);
  EXPECT_TRUE(updates.automaticChecks());
  updates.checkForUpdates(); // nothing to call
}

TEST(Updates, CanCheckReportedOnAnotherThreadArrivesOnTheMainThread) {
  auto owned = std::make_unique<FakeUpdateController>();
  FakeUpdateController &controller = *owned;
  Updates updates(std::move(owned));
  // The starting values are those of the fake, checks on and downloads off, read through the
  // controller.
  EXPECT_TRUE(updates.automaticChecks());
  EXPECT_FALSE(updates.automaticInstalls());
  std::atomic<bool> onMain{false};
  // No context object is passed to connect, so the lambda runs in whichever thread emits the
  // signal, and that is the thread it records.
  QObject::connect(&updates, &Updates::canCheckChanged, [&] {
    onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
  });
  // The join ends the reporting thread first, so a value that is still false below is due to the
  // pending event and not to a race.
  std::thread([&] { controller.report(true); }).join();
  EXPECT_FALSE(updates.canCheck()); // not before the hop
  QCoreApplication::processEvents();
  EXPECT_TRUE(updates.canCheck());
  EXPECT_TRUE(onMain);
}

TEST(Updates, AnUnchangedValueIsStillWrittenThrough) {
  auto owned = std::make_unique<FakeUpdateController>();
  FakeUpdateController &controller = *owned;
  Updates updates(std::move(owned));
  int changes = 0;
  QObject::connect(&updates, &Updates::automaticChecksChanged, [&] { ++changes; });
  updates.setAutomaticChecks(true);
  updates.setAutomaticInstalls(false);
  // Both setters repeated the value already held, true for checks and false for downloads. Each
  // call must still reach the controller, while the change signal stays silent.
  EXPECT_EQ(controller.checkWrites, 1);
  EXPECT_EQ(controller.downloadWrites, 1);
  EXPECT_EQ(changes, 0);
}

TEST(Updates, TheSettingsSectionAndCheckNowFollowTheController) {
  bltest::FakeModelEnv fakes;
  AppModel model(fakes.env());
  auto owned = std::make_unique<FakeUpdateController>();
  FakeUpdateController &controller = *owned;
  Updates updates(std::move(owned));
  SettingsPresenter presenter(model, updates);
  EXPECT_TRUE(presenter.updatesShown());
  EXPECT_FALSE(presenter.checkNowEnabled());
  // The fake has reported false so far, so the request must stop before the controller and leave
  // checksRun at 0.
  presenter.checkNow();
  EXPECT_EQ(controller.checksRun, 0);
  controller.report(true);
  QCoreApplication::processEvents();
  EXPECT_TRUE(presenter.checkNowEnabled());
  presenter.checkNow();
  EXPECT_EQ(controller.checksRun, 1);
  // Installs follow the checks switch and keep their value.
  presenter.setAutomaticInstalls(true);
  presenter.setAutomaticChecks(false);
  EXPECT_FALSE(presenter.installsEnabled());
  EXPECT_TRUE(presenter.automaticInstalls());
  EXPECT_TRUE(presenter.updatesVersion().startsWith(QStringLiteral("Baylark ")));
  fakes.executor->discardPending();
}
