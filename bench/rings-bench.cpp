// The rings presentation's cost: the arcs of a folder and the time to draw one frame of its
// unfold at 1280 x 800, for one folder of 1,000,000 files and for a wide three-level tree.
// Drawn with QPainter into an image, as the view draws; the medians of the frames of one unfold.
//   rings-bench [CHILDREN]
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchTiming.h"
#include "RingsView.h"
#include "support/TreeBuilder.h"

using namespace baylark;

namespace {

void measure(const char *name, const std::shared_ptr<ScanTree> &tree) {
  auto start = Clock::now();
  RingsScene scene;
  scene.update(tree, 0, std::make_shared<Categorizer>(tree, std::vector<RuleMatch>{}));
  const double arcsTime = milliseconds(start);
  QImage image(1280, 800, QImage::Format_ARGB32_Premultiplied);
  RingsFrame frame;
  frame.layout = ringsLayout(1280 - 2 * RingsTuning::inset, 800 - 2 * RingsTuning::inset);
  frame.sizeText = "1.2 TB";
  frame.nameText = "folder";
  // One unfold at 60 frames per second, then its last frame.
  std::vector<double> frames;
  const int count = int(RingsTuning::unfoldDuration * 60) + 1;
  for (int i = 0; i <= count; ++i) {
    frame.eased = unfoldEased(i / 60.0, RingsTuning::unfoldDuration, false);
    image.fill(Qt::transparent);
    start = Clock::now();
    QPainter painter(&image);
    paintRings(painter, scene, frame);
    painter.end();
    frames.push_back(milliseconds(start));
  }
  std::sort(frames.begin(), frames.end());
  int depths[4] = {};
  for (const RingArc &arc : scene.arcs())
    ++depths[arc.depth];
  std::printf("%s: %zu arcs (%d, %d, %d by ring), arcs computed in %.1f ms; frame median %.2f ms, "
              "slowest %.2f ms (goal: under 8 ms)\n",
              name, scene.arcs().size(), depths[1], depths[2], depths[3], arcsTime,
              frames[frames.size() / 2], frames.back());
}

} // namespace

int main(int argc, char **argv) {
  const int children = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000000;
  qputenv("QT_QPA_PLATFORM",
          qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QGuiApplication app(argc, argv);

  std::vector<bltest::TreeNode> flat;
  flat.reserve(size_t(children));
  for (int i = 0; i < children; ++i)
    flat.push_back(
        bltest::file("f" + std::to_string(i), 4096 * uint64_t(1 + (int64_t(i) * 7919) % 5000)));
  measure("one folder", bltest::buildTree("/bench", flat));

  // 7 x 9 x 9 folders of near-equal sizes: every ring full, the outer arcs just wider than the
  // narrowest drawn.
  std::vector<bltest::TreeNode> wide;
  for (int a = 0; a < 7; ++a)
    for (int b = 0; b < 9; ++b)
      for (int c = 0; c < 9; ++c)
        wide.push_back(bltest::file("a" + std::to_string(a) + "/b" + std::to_string(b) + "/c" +
                                        std::to_string(c) + "/f",
                                    4096 * uint64_t(100 + (a * 31 + b * 7 + c) % 3)));
  measure("three levels", bltest::buildTree("/bench", wide));
  return 0;
}
