/*
 * Computes the rings chart from a scan tree: sizes become angles, depth in the tree becomes the
 * ring, and the view's size gives the radii. Arcs are collected once per scene, then shaped for
 * each moment of the unfolding and searched to find the node under a point. Angles start at -pi/2,
 * the top, and grow clockwise because y points down; collecting, unfolding and hit testing all
 * depend on that. RingsScene keeps the arcs with their runs and tints until its tree, focus or
 * categorizer changes.
 */
#include "RingsFigures.h"

#include <QString>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "Bytes.h"
#include "Kit/PathDisplay.h"
#include "Kit/RuleSymbol.h"
#include "Kit/Wording.h"

namespace baylark {

namespace {

constexpr double pi = std::numbers::pi;

// A child's share of its parent's `span` of angle; a parent of size 0 counts as 1.
double sweepOf(const ScanTree &tree, int parent, int child, double span) {
  const double total = static_cast<double>(std::max<uint64_t>(tree.size(parent), 1));
  // A child of 50 in a parent of 200 with a span of 2 pi gets pi / 2, a quarter turn.
  return span * static_cast<double>(tree.size(child)) / total;
}

bool drawn(double sweep) { return sweep > RingsTuning::minimumSweep; }

// Walks depth first, giving each folder's children the angles of the folder itself, so they stay
// within its edges one ring further out.
void collect(const ScanTree &tree, int node, int depth, double start, double end,
             std::vector<RingArc> &arcs) {
  if (depth > RingsTuning::depthLimit || !tree.isDirectory(node))
    return;
  double cursor = start;
  for (const int child : tree.sortedChildren(node)) {
    const double sweep = sweepOf(tree, node, child, end - start);
    // Ends the loop instead of skipping one child, which relies on sortedChildren putting the
    // largest first: once one is too thin, so are the rest.
    if (!drawn(sweep))
      return;
    arcs.push_back({child, cursor, cursor + sweep, depth});
    collect(tree, child, depth + 1, cursor, cursor + sweep, arcs);
    cursor += sweep;
  }
}

StorageCategory dominant(const Categorizer *categorizer, int node) {
  return categorizer ? categorizer->dominantCategory(node) : StorageCategory::other;
}

// The rings of that radius, their centre R + 40 in but no further than 0.38 of the width.
void setRadius(RingsLayout &layout, double radius, double width) {
  layout.radius = radius;
  layout.cx = std::min(radius + 40, 0.38 * width);
  // Three rings fill the space from hole to radius: a radius of 100 gives a hole of 27 and rings
  // about 24.3 thick.
  layout.hole = 0.27 * radius;
  layout.thickness = (radius - layout.hole) / 3;
}

} // namespace

// A view 1000 wide and 432 high gets radius min(200, 340) = 200 and cx = min(240, 380) = 240.
RingsLayout ringsLayout(double width, double height) {
  RingsLayout layout;
  layout.cy = height / 2;
  setRadius(layout, std::min(height / 2 - 16, 0.34 * width), width);
  return layout;
}

RingsLayout ringsLayout(double width, double height, double trailingInset) {
  RingsLayout layout = ringsLayout(width, height);
  if (trailingInset <= 0)
    return layout;
  const double room = width - trailingInset;
  if (largestFrame(layout, room).width >= RingsTuning::largestMinimumWidth)
    return layout;
  // The list is room - cx - radius - 60 wide, and cx = radius + 40 while the rings are small.
  const double radius = (room - 100 - RingsTuning::largestMinimumWidth) / 2;
  // The clamp lets the rings shrink to make room for the list but never grow past the size found
  // without the inset.
  setRadius(layout, std::clamp(radius, 0.0, layout.radius), width);
  return layout;
}

// Size 20 with an advance of 100 becomes 16 in a width of 80. A width of 40 would ask for 8, but
// the floor of 0.6 holds it at 12.
double fittedFontSize(double size, double advance, double width) {
  if (advance <= width || advance <= 0)
    return size;
  return std::max(size * width / advance, 0.6 * size);
}

std::vector<RingArc> collectArcs(const ScanTree &tree, int focus) {
  std::vector<RingArc> arcs;
  if (focus < 0 || focus >= tree.count())
    return arcs;
  collect(tree, focus, 1, -pi / 2, 3 * pi / 2, arcs);
  return arcs;
}

// Answers whether collectArcs would find anything by testing the first child alone, so it must
// keep the same threshold and span as collect.
bool drawsArcs(const ScanTree &tree, int focus) {
  if (focus < 0 || focus >= tree.count() || !tree.isDirectory(focus))
    return false;
  const std::vector<int> children = tree.sortedChildren(focus);
  return !children.empty() && drawn(sweepOf(tree, focus, children.front(), 2 * pi));
}

// Joins touching arcs of one ring: 0 to 1 and 1 to 1.5 become 0 to 1.5, under the first arc's
// node. It needs the arcs of each depth in rising angle, as collect leaves them.
std::vector<RingArc> ringRuns(const std::vector<RingArc> &arcs) {
  std::vector<RingArc> runs;
  for (int depth = 1; depth <= RingsTuning::depthLimit; ++depth) {
    const size_t first = runs.size();
    for (const RingArc &arc : arcs) {
      if (arc.depth != depth)
        continue;
      // Siblings follow one another exactly: each starts where the one before it ended.
      if (runs.size() > first && runs.back().end == arc.start)
        runs.back().end = arc.end;
      else
        runs.push_back(arc);
    }
  }
  return runs;
}

// Fast at first and slow at the end: halfway through the time gives 1 - 0.5 cubed = 0.875.
double unfoldEased(double elapsed, double duration, bool reduceMotion) {
  if (reduceMotion || !(duration > 0))
    return 1;
  const double p = std::clamp(elapsed / duration, 0.0, 1.0);
  return 1 - std::pow(1 - p, 3);
}

bool unfoldRunning(double elapsed, double duration) {
  return elapsed <= duration + RingsTuning::unfoldTail;
}

// Deeper rings start later, yet the division makes all of them reach 1 together. Before its turn a
// ring's value is negative, which arcShape treats as not drawn.
double ringProgress(double eased, int depth) {
  const double delay = RingsTuning::ringDelay * (depth - 1);
  return std::min((eased - delay) / (1 - delay), 1.0);
}

std::optional<ArcShape> arcShape(const RingArc &arc, double eased, const RingsLayout &layout) {
  const double local = ringProgress(eased, arc.depth);
  if (!(local > 0))
    return std::nullopt;
  ArcShape shape;
  // Angles open out from the top. At half progress an arc from 0 to pi / 2 is drawn from -pi / 4
  // to 0.
  shape.a0 = (arc.start + pi / 2) * local - pi / 2;
  shape.a1 = (arc.end + pi / 2) * local - pi / 2;
  // Limited to a fifth of the sweep so that the gap cannot swallow a thin arc.
  shape.gap = std::min((shape.a1 - shape.a0) * 0.2, RingsTuning::maximumGap);
  // The insets of 2 and 1 leave 3 points between neighbouring rings.
  shape.inner = layout.hole + layout.thickness * (arc.depth - 1) + 2;
  shape.outer = layout.hole + layout.thickness * arc.depth - 1;
  return shape;
}

// Ring 1 has 0.06 and ring 2 has 0.26; hovering lowers these to 0 and 0.2.
float arcShade(int depth, bool hovered) {
  float t = 0.06f + 0.2f * static_cast<float>(depth - 1);
  if (hovered)
    t -= 0.06f;
  return t;
}

Rgb arcColor(Rgb base, int depth, bool hovered, Appearance appearance) {
  const float t = arcShade(depth, hovered);
  if (appearance == Appearance::dark)
    return mixColor(base, darkRingGround, 0.9f * t);
  return mixTowardWhite(base, t);
}

// Tests whole rings and sweeps, without the gaps and insets of the drawn shapes, so a point
// between two arcs still finds one. On a shared edge the earlier arc wins.
std::optional<int> arcAt(const std::vector<RingArc> &arcs, const RingsLayout &layout, double x,
                         double y) {
  const double dx = x - layout.cx, dy = y - layout.cy;
  const double r = std::sqrt(dx * dx + dy * dy);
  if (!(r >= layout.hole) || !(layout.thickness > 0))
    return std::nullopt;
  const double ring = std::floor((r - layout.hole) / layout.thickness);
  if (ring >= RingsTuning::depthLimit)
    return std::nullopt;
  double theta = std::atan2(dy, dx);
  // atan2 gives -pi to pi, but arcs run from -pi / 2 to 3 pi / 2. The upper left quarter is moved
  // by a full turn, -3 pi / 4 becoming 5 pi / 4.
  if (theta < -pi / 2)
    theta += 2 * pi;
  const int depth = static_cast<int>(ring) + 1;
  for (const RingArc &arc : arcs)
    if (arc.depth == depth && arc.start <= theta && theta <= arc.end)
      return arc.node;
  return std::nullopt;
}

bool inHole(const RingsLayout &layout, double x, double y) {
  const double dx = x - layout.cx, dy = y - layout.cy;
  return std::sqrt(dx * dx + dy * dy) < layout.hole;
}

std::string largestHeader(const std::string &focusName) {
  // Upper-cased as a QString because the name may hold letters beyond ASCII, which span several
  // bytes in a std::string.
  const std::string upper = QString::fromStdString(singleLine(focusName)).toUpper().toStdString();
  return filled(localized("LARGEST IN %@"), upper);
}

std::vector<LargestRow> largestRows(const ScanTree &tree, const Categorizer *categorizer,
                                    int focus) {
  std::vector<LargestRow> rows;
  if (focus < 0 || focus >= tree.count())
    return rows;
  const double total = static_cast<double>(std::max<uint64_t>(tree.size(focus), 1));
  for (const int child : tree.sortedChildren(focus)) {
    if (static_cast<int>(rows.size()) == RingsTuning::largestLimit)
      break;
    // Removed children are passed over before they count, so they take no place from the limit.
    if (tree.isRemoved(child))
      continue;
    const StorageCategory category = dominant(categorizer, child);
    const uint64_t size = tree.size(child);
    rows.push_back({child,
                    singleLine(tree.name(child)),
                    Bytes::format(size),
                    {std::string(symbol(category)), category},
                    std::min(static_cast<double>(size) / total, 1.0)});
  }
  return rows;
}

// Starts 40 right of the rings and ends 20 before the edge: with width 1000, cx 240 and radius
// 200, x is 480 and the width 500.
LargestFrame largestFrame(const RingsLayout &layout, double width) {
  return {layout.cx + layout.radius + 40, 30,
          std::max(width - layout.cx - layout.radius - 60, 0.0)};
}

std::string ringsAccessibleValue(const std::string &focusName, uint64_t focusSize) {
  return singleLine(focusName) + ", " + Bytes::format(focusSize);
}

bool RingsScene::update(const std::shared_ptr<const ScanTree> &tree, int focus,
                        const std::shared_ptr<const Categorizer> &categorizer) {
  // The scene holds its tree and categorizer weakly. An expired categorizer locks to null just
  // like one that was never given, so hadCategorizer_ tells the two apart and the tints are
  // renewed when it goes away.
  if (valid_ && tree_.lock() == tree && focus_ == focus &&
      hadCategorizer_ == (categorizer != nullptr) && categorizer_.lock() == categorizer)
    return false;
  tree_ = tree;
  categorizer_ = categorizer;
  hadCategorizer_ = categorizer != nullptr;
  focus_ = focus;
  valid_ = true;
  arcs_ = tree ? collectArcs(*tree, focus) : std::vector<RingArc>{};
  runs_ = ringRuns(arcs_);
  tints_.clear();
  tints_.reserve(arcs_.size());
  // One tint per arc in the same order, so an index into arcs_ also finds its tint; runs_ has its
  // own numbering.
  for (const RingArc &arc : arcs_)
    tints_.push_back(tint(dominant(categorizer.get(), arc.node)));
  return true;
}

} // namespace baylark
