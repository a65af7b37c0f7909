#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Categorizer.h"
#include "ModelTypes.h"
#include "ScanTree.h"
#include "VolumeInfo.h"

namespace baylark {

// A wrapping row layout: items keep their ideal size and wrap to a new line when the next one
// would pass the right edge; an item wider than the whole width gets a line of its own and
// overflows. Keeps nothing between passes.
struct FlowLayout {
  struct Size {
    double width = 0, height = 0;
    bool operator==(const Size &) const = default;
  };
  struct Point {
    double x = 0, y = 0;
    bool operator==(const Point &) const = default;
  };
  double spacing = 0;
  double lineSpacing = 0;

  // The size the items take within `proposedWidth` (unbounded when none); the reported width
  // never exceeds the proposal.
  Size sizeThatFits(std::optional<double> proposedWidth, const std::vector<Size> &items) const;
  // The top-left corner of each item inside bounds starting at (x, y), `width` wide.
  std::vector<Point> place(double x, double y, double width, const std::vector<Size> &items) const;
};

// One part of the storage bar: a category, or the volume's free space when none.
struct StorageSegment {
  std::optional<StorageCategory> category;
  uint64_t bytes = 0;
  bool operator==(const StorageSegment &) const = default;
};

// The focus's non-empty categories in the model's order; at the root of the startup disk or of
// any non-internal volume, the volume's free space last.
std::vector<StorageSegment> storageSegments(const CategoryTotals &focusTotals, bool focusIsRoot,
                                            const std::optional<VolumeInfo> &volume,
                                            const ScanTarget &target,
                                            const ScanTarget &startupTarget);
// Each segment's width in a bar `width` wide with 2-point gaps between them; never under 2
// points, and with the gaps they fill the bar.
std::vector<double> segmentWidths(double width, const std::vector<StorageSegment> &segments);
// "Available" for free space, else the category's title.
std::string segmentTitle(const StorageSegment &segment);
// "title · size".
std::string segmentTooltip(const StorageSegment &segment);
// "title size, title size, ..." for the bar's accessibility value.
std::string storageAccessibilityValue(const std::vector<StorageSegment> &segments);

// A scan's seconds as the summary writes them: "2.4", "0.04", "0.003"; never "0.0".
std::string scanSeconds(double seconds);
// The summary beside the title: the root's file count and the scan's duration at the root,
// else the focus's size and its share of the root; empty without a tree.
std::string headerSummary(const ScanTree *tree, int focus);

// What the map or the rings say when they draw nothing of a folder that holds `items` items:
// each is too small a share of the folder to draw, how many there are, and where they show.
// Nothing for an empty folder or when something is drawn.
struct UndrawnNote {
  std::string title;  // "100,000 items, each too small to draw"
  std::string detail; // where they show
  bool operator==(const UndrawnNote &) const = default;
};
std::optional<UndrawnNote> undrawnNote(uint64_t items, bool drawsSomething);

struct VolumeLine {
  std::string available;                // "12 GB available"
  std::optional<std::string> purgeable; // "· 2 GB purgeable" above 100,000,000 bytes
  bool operator==(const VolumeLine &) const = default;
};
// Shown only at the root with a known volume.
std::optional<VolumeLine> volumeLine(const std::optional<VolumeInfo> &volume, bool focusIsRoot);

inline constexpr double segmentGap = 2;
inline constexpr double segmentMinimum = 2;
inline constexpr uint64_t purgeableThreshold = 100000000;

} // namespace baylark
