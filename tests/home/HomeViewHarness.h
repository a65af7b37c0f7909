#pragma once
#include <QQuickItem>
#include <QQuickView>
#include <memory>
#include <string>

#include "AppModel.h"
#include "GhostCard.h"
#include "GhostPresenter.h"
#include "HomePresenter.h"
#include "OnboardingPresenter.h"
#include "StorageMonitor.h"
#include "support/FakeModelEnv.h"
#include "support/TempDir.h"

namespace bltest {

// One model over fakes with a fixture startup volume, remembered scan, history and ghost
// report, and the home module's views shown on it. Call from the test's main thread.
struct HomeViewHarness {
  struct Fixture {
    uint64_t total = 500'000'000'000;
    uint64_t free = 120'000'000'000;
    uint64_t important = 3'000'000'000;
    bool lastScan = true;
    int historyDays = 12;
    int64_t ghostBytes = 1'250'000'000;
    std::optional<std::string> prettyName = "Anna’s Workstation";
    std::optional<std::string> hostName = "anna-ws";
  };

  explicit HomeViewHarness(const Fixture &fixture);
  HomeViewHarness() : HomeViewHarness(Fixture()) {}
  ~HomeViewHarness();

  // The view of the module's `file` ("HomeView.qml"...) at `size`, loaded and shown; the
  // load errors fail the test.
  std::unique_ptr<QQuickView> show(const std::string &file, const std::string &appearance,
                                   QSize size = {900, 1100});
  // The first item of that name, or the first visible one.
  static QQuickItem *find(QQuickItem *root, const QString &name, bool visibleOnly = false);
  // The item's text property, empty when it has none.
  static QString textOf(QQuickItem *item);

  static constexpr double now = 1'797'235'200; // the manual executor's wall clock at 0
  FakeModelEnv fakes;
  TempDir historyFolder;
  // The monitor whose history the home screen reads.
  std::unique_ptr<baylark::StorageMonitor> monitor;
  std::unique_ptr<baylark::AppModel> model;
  // The screens' presenters, made with the first view that shows them as a window makes them
  // once; a view is shown with its screen's.
  std::unique_ptr<baylark::HomePresenter> home;
  // The window's ghost-space card presenter, which the home view shows.
  std::unique_ptr<baylark::GhostPresenter> ghost;
  std::unique_ptr<baylark::OnboardingPresenter> onboarding;
  // The ghost-space reports the model collected.
  int ghostCollects() const { return fakes.feedback->ghostCollections.load(); }
};

} // namespace bltest
