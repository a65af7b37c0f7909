#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Categorizer.h"
#include "Kit/NodeIcon.h"
#include "Kit/Palette.h"
#include "ScanTree.h"

namespace baylark {

// The rings presentation of the explore screen: the focused folder's children as a sunburst of
// at most three rings, every angle proportional to a size. Angles are radians from the positive
// x axis with y pointing down, so -pi/2 is twelve o'clock and angles grow clockwise; the whole
// circle spans -pi/2 ... 3pi/2. Everything here is plain arithmetic over the tree: no Qt, no
// state but the cache of RingsScene.

struct RingsTuning {
  static constexpr double inset = 8; // around the whole view
  static constexpr double unfoldDuration = 0.65;
  static constexpr double unfoldTail = 0.1; // frames still drawn after the unfold
  static constexpr double ringDelay = 0.12; // of the unfold, per ring outward
  static constexpr int depthLimit = 3;
  static constexpr double minimumSweep = 0.01; // a child of this sweep or less ends its ring
  static constexpr double maximumGap = 0.004;
  static constexpr int largestLimit = 9;
  // Beside the inspector the list keeps at least this width: the rings give way.
  static constexpr double largestMinimumWidth = 220;
};

// Where the rings sit in an area `width` x `height` (after the inset). Thickness 0 or less means
// the area is too small for rings.
struct RingsLayout {
  double radius = 0;
  double cx = 0, cy = 0;
  double hole = 0;
  double thickness = 0;
  bool operator==(const RingsLayout &) const = default;
};
RingsLayout ringsLayout(double width, double height);
// The same with a panel over the last `trailingInset` points of the width (the inspector): the
// rings shrink, never grow, until the list beside them is largestMinimumWidth wide in the width
// left, as far as they can.
RingsLayout ringsLayout(double width, double height, double trailingInset);
// The font size at which a text `advance` points wide at `size` fits `width`: smaller rings
// shrink the size in their hole down to 60 % before anything is cut from it.
double fittedFontSize(double size, double advance, double width);

// One drawn item: its node, its final angles and its ring (1 innermost ... 3).
struct RingArc {
  int node = 0;
  double start = 0, end = 0;
  int depth = 1;
  bool operator==(const RingArc &) const = default;
};
// The arcs beneath `focus`, in pre-order (each arc before the arcs beneath it, before its next
// sibling), children largest first. A child whose sweep would be minimumSweep or less ends its
// ring: it and every later sibling are left out with all beneath them. A size of 0 counts as 1
// for a parent. Nothing for a file, a folder without children or an index outside the tree.
std::vector<RingArc> collectArcs(const ScanTree &tree, int focus);
// Whether collectArcs gives anything: the focus's largest child sweeps more than minimumSweep.
bool drawsArcs(const ScanTree &tree, int focus);

// The arcs of each ring that touch merged into runs, ring by ring (1 to 3), in order: the ground
// a drawing lays under them so the seams between arcs show in the ground colour. A run names
// its first arc's node.
std::vector<RingArc> ringRuns(const std::vector<RingArc> &arcs);

// The unfold's eased progress (ease-out cubic) `elapsed` seconds after it began; 1 with reduced
// motion, or once the duration has passed.
double unfoldEased(double elapsed, double duration, bool reduceMotion);
// Whether frames are still drawn: until the duration plus the tail has passed.
bool unfoldRunning(double elapsed, double duration);

// The outline of one arc in one frame of the unfold: animated angles, the gap taken off both
// ends, and the ring's radii around the centre.
struct ArcShape {
  double a0 = 0, a1 = 0;
  double gap = 0;
  double inner = 0, outer = 0;
  bool operator==(const ArcShape &) const = default;
};
// Deeper rings follow ringDelay later each; nothing while the arc's ring has not started.
double ringProgress(double eased, int depth);
std::optional<ArcShape> arcShape(const RingArc &arc, double eased, const RingsLayout &layout);

// How far an arc's tint is washed toward the ground: paler (light) or darker (dark) per ring,
// 0.06 less under the pointer.
float arcShade(int depth, bool hovered);
// The colour of an arc whose category tint is `base`.
Rgb arcColor(Rgb base, int depth, bool hovered, Appearance appearance);
// The ground a dark arc is washed toward.
inline constexpr Rgb darkRingGround{0.12f, 0.12f, 0.135f};

// The node under a point of the rings' area, by the final angles: the first arc in order whose
// ring holds the point and whose angles hold its direction (a shared edge goes to the earlier
// arc). Nothing in the hole, past the third ring, or when the rings have no thickness.
std::optional<int> arcAt(const std::vector<RingArc> &arcs, const RingsLayout &layout, double x,
                         double y);
// A point closer to the centre than the hole's edge: a tap there zooms out.
bool inHole(const RingsLayout &layout, double x, double y);

// The list of the largest items beside the rings.
struct LargestRow {
  int node = 0;
  std::string name; // one line
  std::string size;
  ItemIcon icon;
  double share = 0; // of the focus's size, 0...1: the share bar's fill
  bool operator==(const LargestRow &) const = default;
};
// "LARGEST IN " and the focus's display name in upper case.
std::string largestHeader(const std::string &focusName);
// The first largestLimit children of the focus, largest first, each with its folder's dominant
// category (other without a categorizer).
std::vector<LargestRow> largestRows(const ScanTree &tree, const Categorizer *categorizer,
                                    int focus);
// The list's frame in the area: right of the rings, 30 points from the top; width 0 when there
// is no room.
struct LargestFrame {
  double x = 0, y = 0, width = 0;
  bool operator==(const LargestFrame &) const = default;
};
LargestFrame largestFrame(const RingsLayout &layout, double width);

// Assistive technology reads the rings as a group "Rings" valued "name, size".
std::string ringsAccessibleValue(const std::string &focusName, uint64_t focusSize);

// The arcs and their tints, computed once per tree, focus and categorizer and kept until one of
// them changes (or invalidate() after the tree changed in place, as a removal does), never per
// frame.
class RingsScene {
public:
  // True when the arcs were computed again.
  bool update(const std::shared_ptr<const ScanTree> &tree, int focus,
              const std::shared_ptr<const Categorizer> &categorizer);
  void invalidate() { valid_ = false; }
  const std::vector<RingArc> &arcs() const { return arcs_; }
  // The category tint of each arc, in the order of arcs().
  const std::vector<Rgb> &tints() const { return tints_; }
  // ringRuns of arcs().
  const std::vector<RingArc> &runs() const { return runs_; }

private:
  // Weak, so a new tree at a freed tree's address is never taken for it.
  std::weak_ptr<const ScanTree> tree_;
  std::weak_ptr<const Categorizer> categorizer_;
  bool hadCategorizer_ = false;
  int focus_ = -1;
  bool valid_ = false;
  std::vector<RingArc> arcs_;
  std::vector<Rgb> tints_;
  std::vector<RingArc> runs_;
};

} // namespace baylark
