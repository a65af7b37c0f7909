// Treemap frame costs: the CPU time of building one frame of 25,000 cells, and, with a display
// (run under tests/support/with-xvfb for Mesa), the time per drawn frame at 2560 × 1440 while
// animating and at rest.
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <chrono>
#include <cstdio>

#include "TreemapNode.h"
#include "TreemapRenderer.h"

using namespace baylark;

namespace {

constexpr int cellCount = 25000;
constexpr double width = 2560, height = 1440;

std::vector<RenderCell> grid(double shift) {
  std::vector<RenderCell> cells;
  cells.reserve(cellCount);
  const int columns = 200;
  const double w = width / columns, h = height / (cellCount / columns);
  for (int i = 0; i < cellCount; ++i)
    cells.push_back({i,
                     {(i % columns) * w + shift, (i / columns) * h, w - 1, h - 1},
                     {0.3f, 0.5f, 0.8f},
                     i % 7 == 0,
                     i % 4});
  return cells;
}

double msPerFrame(TreemapRenderer &renderer, double now, int frames) {
  const auto start = std::chrono::steady_clock::now();
  // Summing the cell counts uses each result, so the optimizer cannot drop the calls being timed.
  std::size_t sink = 0;
  for (int i = 0; i < frames; ++i)
    sink += renderer.renderFrame(now, width, height, width).cells.size();
  const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
  if (sink == 0)
    std::puts("(no cells)");
  return spent.count() / frames;
}

class BenchItem final : public QQuickItem {
public:
  TreemapRenderer renderer;
  double clock = 0;
  explicit BenchItem(QQuickItem *parent) : QQuickItem(parent) { setFlag(ItemHasContents); }
  QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override {
    auto *node = old ? static_cast<TreemapNode *>(old) : new TreemapNode;
    node->upload(renderer.renderFrame(clock, width(), height(), width()));
    return node;
  }
};

// Each swap asks for the next update, so the single update() before the loops starts a chain of
// frames that they only wait on.
double drawnMsPerFrame(QQuickWindow &window, BenchItem &item, bool animating, int frames) {
  int drawn = 0;
  QElapsedTimer timer;
  const auto connection = QObject::connect(&window, &QQuickWindow::frameSwapped, [&] {
    // For 30 frames the clock moves 0.38 / 32 / 2, about 0.006, per swap; some 33 swaps, warm-up
    // included, add about 0.2.
    ++drawn;
    if (animating)
      item.clock += 0.38 / (frames + 2) / 2; // stays inside the transition
    item.update();
  });
  item.update();
  // Three frames pass unmeasured, which keeps the first frame's setup out of the average.
  while (drawn < 3)
    QCoreApplication::processEvents();
  drawn = 0;
  timer.start();
  while (drawn < frames)
    QCoreApplication::processEvents();
  // The lambda refers to this call's local drawn and has no receiver object to end it, so a later
  // swap would write to a dead variable.
  QObject::disconnect(connection);
  return double(timer.nsecsElapsed()) / 1e6 / frames;
}

} // namespace

int main(int argc, char **argv) {
  TreemapRenderer renderer;
  renderer.setCells(grid(0), false, std::nullopt, 0);
  std::printf("build one frame, %d cells at rest: %.3f ms\n", cellCount,
              msPerFrame(renderer, 1, 200));
  // Cells 0 to 12,499 stay and shift by 3; the other 12,500 are absent from the new list.
  std::vector<RenderCell> half = grid(3);
  half.resize(cellCount / 2);
  renderer.setCells(half, true, TreemapRect{0, 0, 100, 100}, 10);
  std::printf("build one frame while animating (%d moving, %zu leaving): %.3f ms\n", cellCount / 2,
              renderer.leaving().size(), msPerFrame(renderer, 10.1, 200));

  if (qEnvironmentVariableIsEmpty("DISPLAY")) {
    std::puts("no DISPLAY: run under tests/support/with-xvfb for the drawn frame times");
    return 0;
  }
  // Must be set before the window picks its render loop. The basic loop draws on the GUI thread,
  // so the swap lambda and updatePaintNode share clock without locks.
  qputenv("QSG_RENDER_LOOP", "basic");
  QGuiApplication app(argc, argv);
  QQuickWindow window;
  window.resize(int(width), int(height));
  auto *item = new BenchItem(window.contentItem());
  item->setSize({width, height});
  window.show();
  item->renderer.setCells(grid(0), false, std::nullopt, 0);
  item->clock = 1;
  std::printf("drawn frame at rest, %dx%d: %.2f ms\n", int(width), int(height),
              drawnMsPerFrame(window, *item, false, 30));
  // The change starts at 1, where clock still stands because the run at rest never advanced it.
  item->renderer.setCells(half, true, TreemapRect{0, 0, 100, 100}, 1);
  std::printf("drawn frame while animating: %.2f ms\n", drawnMsPerFrame(window, *item, true, 30));
  return 0;
}
