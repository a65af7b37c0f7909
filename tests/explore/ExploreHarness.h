#pragma once
#include <QImage>
#include <QQuickItem>
#include <QQuickView>
#include <memory>
#include <string>
#include <vector>

#include "AppModel.h"
#include "CollectorPresenter.h"
#include "ExplorePresenter.h"
#include "support/FakeModelEnv.h"

namespace bltest {

inline const std::string exploreHome = "/home/tester";

// One of the explore module's views in a window of its own, over a model on the fakes.
struct ExploreHarness {
  FakeModelEnv fakes;
  std::unique_ptr<baylark::AppModel> model;
  // The screen's presenter, made with the first view as a window makes it once.
  std::unique_ptr<baylark::ExplorePresenter> presenter;
  // The Collector's presenter, which the bar, the review sheet and the flights show.
  std::unique_ptr<baylark::CollectorPresenter> collector;
  std::unique_ptr<QQuickView> view;
  bool dark = false;

  // `appearance` is "light" or "dark".
  explicit ExploreHarness(const std::string &appearance = "light");
  ~ExploreHarness();
  // Loads the module's component `name` ("ExploreView"), or the shared module's Collector view
  // ("ReviewSheet", "FlightLayer", "CollectorBar"), at `width` × `height`.
  QQuickItem *load(const char *name, int width = 1000, int height = 700);
  // The presenter the view shows.
  baylark::ExplorePresenter *state() const;
  // The Collector's presenter the views show.
  baylark::CollectorPresenter *collectorState() const;
  // The first item named `name` under the root, following visual children.
  QQuickItem *find(const char *name) const;
  // A key press as the window receives it; true when something accepted it.
  bool press(int key, bool autoRepeat = false);
  // Lets bindings and polish settle.
  void settle();
  // Draws the window and saves it as `file` under the build folder.
  QImage screenshot(const std::string &file);
};

// Needs a QGuiApplication; made once per process.
void ensureGui();

} // namespace bltest
