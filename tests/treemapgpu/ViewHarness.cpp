/*
 * Sets up and takes down the model, window and view that the map tests share. The constructor
 * queues the scan's result, attaches a sized view to a shown window and only then scans, so the
 * layout reaches a view that is ready for it. After that, publish feeds the view directly, while
 * layOut goes through the model.
 */
#include "ViewHarness.h"

#include "support/ArrangeModel.h"
#include "support/GuiApplication.h"
#include "support/WaitForWindow.h"

#include <QGuiApplication>
#include <QTest>
#include <gtest/gtest.h>

using namespace baylark;

namespace bltest {

void ensureGuiApplication(const char *platform) {
  // The first caller's platform holds for the whole process; later calls return without using
  // theirs.
  if (QGuiApplication::instance())
    return;
  // Frames are drawn on the main thread, when asked, so a grab sees the state just set.
  qputenv("QSG_RENDER_LOOP", "basic");
  guiApplication(platform);
}

MapHarness::MapHarness(std::shared_ptr<ScanTree> tree, int width, int height, QColor background) {
  // This is read before the move below empties the pointer, as the scan further down depends on it
  // too.
  const bool scans = tree != nullptr;
  if (scans) {
    ScanOutcome outcome;
    outcome.tree = std::move(tree);
    fakes.scanners->push(std::move(outcome));
  }
  model = std::make_unique<AppModel>(fakes.env());
  fakes.executor->runUntilIdle();
  window = std::make_unique<QQuickWindow>();
  window->setColor(background);
  window->resize(width, height);
  view = new TreemapView(window->contentItem());
  view->setSize(QSizeF(width, height));
  view->setModel(model.get());
  window->show();
  EXPECT_TRUE(bltest::windowExposed(window.get()));
  if (scans) {
    model->scan(fakes.env().homeTarget(), false);
    fakes.executor->runUntilIdle();
    EXPECT_TRUE(model->tree());
  }
}

MapHarness::~MapHarness() {
  // The view holds a plain pointer to the model and is an item in the window, so it goes first and
  // the model last.
  delete view;
  window.reset();
  model.reset();
}

void MapHarness::publish(std::vector<RenderCell> cells, bool animate) {
  view->showFigures({std::move(cells), {}, {}}, animate, std::nullopt);
}

void MapHarness::layOut(std::vector<TreemapCell> cells, bool animate) {
  if (!model->tree()) {
    const auto tree = smallHomeTree();
    bltest::arrange(*model).setTree(tree).setCategorizer(
        std::make_shared<Categorizer>(tree, std::vector<RuleMatch>{}));
  }
  // The generation is set last because the view takes cells only when it moves; by then the cells
  // and the flag must be in place.
  bltest::arrange(*model)
      .setCells(std::move(cells))
      .setAnimateNextLayout(animate)
      .setLayoutGeneration(model->layoutGeneration() + 1);
}

QImage MapHarness::grab() { return window->grabWindow(); }

} // namespace bltest
