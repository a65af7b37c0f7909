/*
 * Works out the figures and texts of the explore header: wrapped item layout, the storage bar's
 * segments and their widths, and the summary, volume and undrawn lines. The functions take what
 * they need as arguments and keep no state. storageSegments() makes the list that the width,
 * title, tooltip and accessibility functions then read, so its order is the order of the bar.
 */
#include "HeaderFigures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "Bytes.h"
#include "Kit/DisplayNames.h"
#include "Kit/Wording.h"

namespace baylark {

// Wraps by the same rule as place(), so the measured height matches the placed lines; change both
// together. Without a proposed width everything stays on one line. An item wider than the line is
// not moved when it is first in its line, which avoids an empty line above it.
FlowLayout::Size FlowLayout::sizeThatFits(std::optional<double> proposedWidth,
                                          const std::vector<Size> &items) const {
  if (items.empty())
    return {};
  double x = 0, y = 0, lineHeight = 0, widest = 0;
  for (const Size &item : items) {
    if (x > 0 && proposedWidth && x + item.width > *proposedWidth) {
      y += lineSpacing + lineHeight;
      x = 0;
      lineHeight = 0;
    }
    x += item.width + spacing;
    // x already includes the gap after the item, which must not count at the end of a line.
    widest = std::max(widest, x - spacing);
    lineHeight = std::max(lineHeight, item.height);
  }
  const double width = proposedWidth ? std::min(*proposedWidth, widest) : widest;
  return {width, y + lineHeight};
}

std::vector<FlowLayout::Point> FlowLayout::place(double left, double top, double width,
                                                 const std::vector<Size> &items) const {
  std::vector<Point> points;
  points.reserve(items.size());
  double x = left, y = top, lineHeight = 0;
  for (const Size &item : items) {
    if (x > left && x + item.width > left + width) {
      x = left;
      y += lineSpacing + lineHeight;
      lineHeight = 0;
    }
    points.push_back({x, y});
    x += item.width + spacing;
    lineHeight = std::max(lineHeight, item.height);
  }
  return points;
}

// Categories keep the order of the totals, and empty ones are dropped. Free space comes last, and
// only at the root with a known volume: for the startup target, or for a volume that is not
// internal. Another target on an internal volume gets no free segment.
std::vector<StorageSegment> storageSegments(const CategoryTotals &focusTotals, bool focusIsRoot,
                                            const std::optional<VolumeInfo> &volume,
                                            const ScanTarget &target,
                                            const ScanTarget &startupTarget) {
  std::vector<StorageSegment> segments;
  for (const auto &[category, bytes] : focusTotals)
    if (bytes != 0)
      segments.push_back({category, bytes});
  if (!focusIsRoot || !volume)
    return segments;
  if (target == startupTarget || !volume->isInternal)
    segments.push_back({std::nullopt, volume->freeStatfs});
  return segments;
}

std::vector<double> segmentWidths(double width, const std::vector<StorageSegment> &segments) {
  const size_t count = segments.size();
  if (count == 0)
    return {};
  // The gaps between segments and the minimums of segments too small to show come out of the
  // width first; the rest is shared by bytes, so the last segment never runs past the end.
  const double usable = std::max(0.0, width - segmentGap * static_cast<double>(count - 1));
  std::vector<bool> pinned(count, false);
  size_t pinnedCount = 0;
  uint64_t total = 0;
  double space = usable;
  // Pinning one segment to the minimum shrinks the space for the rest, which may push another
  // below it, so this repeats until a pass pins nothing. That last pass also leaves space and
  // total matching the final set for the widths below. Say the gap is 2, the minimum 4, the width
  // 104 and the bytes 97, 2 and 1: usable is 100, the small two are pinned, and the first gets the
  // remaining 92.
  for (bool changed = true; changed;) {
    changed = false;
    total = 0;
    for (size_t i = 0; i < count; ++i)
      if (!pinned[i])
        total += segments[i].bytes;
    space = std::max(0.0, usable - segmentMinimum * static_cast<double>(pinnedCount));
    for (size_t i = 0; i < count; ++i) {
      if (pinned[i])
        continue;
      const double share =
          total == 0 ? 0
                     : space * static_cast<double>(segments[i].bytes) / static_cast<double>(total);
      if (share < segmentMinimum) {
        pinned[i] = true;
        ++pinnedCount;
        changed = true;
      }
    }
  }
  std::vector<double> widths;
  widths.reserve(count);
  for (size_t i = 0; i < count; ++i)
    widths.push_back(pinned[i] ? segmentMinimum
                               : space * static_cast<double>(segments[i].bytes) /
                                     static_cast<double>(total));
  return widths;
}

std::string segmentTitle(const StorageSegment &segment) {
  return segment.category ? title(*segment.category) : localized("Available");
}

std::string segmentTooltip(const StorageSegment &segment) {
  return segmentTitle(segment) + " · " + Bytes::format(segment.bytes);
}

std::string storageAccessibilityValue(const std::vector<StorageSegment> &segments) {
  std::string value;
  for (const StorageSegment &segment : segments) {
    if (!value.empty())
      value += ", ";
    value += segmentTitle(segment) + " " + Bytes::format(segment.bytes);
  }
  return value;
}

std::string scanSeconds(double seconds) {
  // Tenths from a tenth of a second up; below, as many decimals as show the first digit (to the
  // millisecond, rounded up), so a scan that read anything never reads as taking no time.
  char number[32];
  // The limits sit where rounding reaches the next digit: 0.095 prints as 0.1, not 0.09. Below
  // 0.0095 the value is rounded up to whole milliseconds and held between 1 and 9, so 0.0004 gives
  // 0.001 and 0.0094 gives 0.009 rather than 0.010.
  if (seconds >= 0.095)
    std::snprintf(number, sizeof number, "%.1f", seconds);
  else if (seconds >= 0.0095)
    std::snprintf(number, sizeof number, "%.2f", seconds);
  else
    std::snprintf(number, sizeof number, "%.3f",
                  std::clamp(std::ceil(seconds * 1000), 1.0, 9.0) / 1000);
  return number;
}

// The root, or a focus outside the tree, gives the scan's file count and duration; any other node
// gives its size and its share of the root. No tree or an empty one gives an empty text.
std::string headerSummary(const ScanTree *tree, int focus) {
  if (!tree || tree->count() == 0)
    return {};
  char number[64];
  if (focus == 0 || focus < 0 || focus >= tree->count()) {
    const auto items = static_cast<uint64_t>(std::max(0, tree->node(0).items));
    return filled(filled(localized("%lld files scanned in %@ s"), groupedCount(items)),
                  scanSeconds(tree->duration()));
  }
  uint64_t rootSize = tree->size(0);
  // A root of size zero would otherwise make the share divide by zero.
  if (rootSize <= 1)
    rootSize = 1;
  const uint64_t size = tree->size(focus);
  std::snprintf(number, sizeof number, "%.1f",
                static_cast<double>(size) / static_cast<double>(rootSize) * 100);
  return Bytes::format(size) + " · " + number + " %";
}

// No note for an empty folder, as there is nothing to miss. The item count picks the singular or
// plural text and also fills it.
std::optional<UndrawnNote> undrawnNote(uint64_t items, bool drawsSomething) {
  if (items == 0 || drawsSomething)
    return std::nullopt;
  return UndrawnNote{filled(localized(countedKey("%lld item, too small to draw",
                                                 "%lld items, each too small to draw", items)),
                            groupedCount(items)),
                     localized("The list shows every one: View ▸ List (Ctrl+3).")};
}

std::optional<VolumeLine> volumeLine(const std::optional<VolumeInfo> &volume, bool focusIsRoot) {
  if (!volume || !focusIsRoot)
    return std::nullopt;
  VolumeLine line{Bytes::format(volume->availableForImportantUsage) + " " + localized("available"),
                  std::nullopt};
  // The difference is taken only once the first figure is known to be the larger, and it is shown
  // only above the threshold.
  if (volume->availableForImportantUsage > volume->freeStatfs &&
      volume->availableForImportantUsage - volume->freeStatfs > purgeableThreshold)
    line.purgeable = "· " + Bytes::format(volume->availableForImportantUsage - volume->freeStatfs) +
                     " " + localized("purgeable");
  return line;
}

} // namespace baylark
