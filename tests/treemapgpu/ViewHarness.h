#pragma once
#include <QQuickWindow>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "AppModel.h"
#include "TreemapView.h"
#include "support/FakeModelEnv.h"
#include "support/TreeBuilder.h"

namespace bltest {

inline const std::string mapHome = "/home/tester";

// A model over the fakes whose home scan gives `tree` (none: no scan), and a window of
// `width` × `height` holding one treemap view over it.
struct MapHarness {
  FakeModelEnv fakes;
  std::unique_ptr<baylark::AppModel> model;
  std::unique_ptr<QQuickWindow> window;
  baylark::TreemapView *view = nullptr;

  explicit MapHarness(std::shared_ptr<baylark::ScanTree> tree, int width = 400, int height = 300,
                      QColor background = Qt::white);
  ~MapHarness();
  // Hands the view these cells as a new layout's figures, in their own colours, the way the
  // view hands over the figures of the model's layout.
  void publish(std::vector<baylark::RenderCell> cells, bool animate);
  // Hands the model these cells as a new layout generation. A model without a scan first gets
  // the small home's tree and categories (nodes 0 to 4) to draw them from.
  void layOut(std::vector<baylark::TreemapCell> cells, bool animate);
  // Lets the window draw one frame and returns it.
  QImage grab();
};

// Needs a QGuiApplication; made once per process with the given platform.
void ensureGuiApplication(const char *platform);

// A suite whose maps draw offscreen.
class OffscreenMapTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { ensureGuiApplication("offscreen"); }
};

// A small home: a folder of two files and a file beside it.
inline std::shared_ptr<baylark::ScanTree> smallHomeTree() {
  return buildTree(mapHome,
                   {file("docs/a.bin", 4000), file("docs/b.bin", 3000), file("c.bin", 2000)});
}

} // namespace bltest
