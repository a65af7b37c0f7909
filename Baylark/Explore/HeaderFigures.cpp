#include "HeaderFigures.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

#include "Bytes.h"
#include "Kit/DisplayNames.h"
#include "Kit/Wording.h"

namespace baylark {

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
  uint64_t total = 0;
  for (const StorageSegment &segment : segments)
    total += segment.bytes;
  if (total == 0)
    total = 1;
  const double usable = width - segmentGap * static_cast<double>(segments.size());
  std::vector<double> widths;
  widths.reserve(segments.size());
  for (const StorageSegment &segment : segments)
    widths.push_back(std::max(segmentMinimum, usable * static_cast<double>(segment.bytes) /
                                                  static_cast<double>(total)));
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

std::string headerSummary(const ScanTree *tree, int focus) {
  if (!tree || tree->count() == 0)
    return {};
  char number[64];
  if (focus == 0 || focus < 0 || focus >= tree->count()) {
    std::snprintf(number, sizeof number, "%.1f", tree->duration());
    const auto items = static_cast<uint64_t>(std::max(0, tree->node(0).items));
    return filled(filled(localized("%lld files scanned in %@ s"), groupedCount(items)), number);
  }
  uint64_t rootSize = tree->size(0);
  if (rootSize <= 1)
    rootSize = 1;
  const uint64_t size = tree->size(focus);
  std::snprintf(number, sizeof number, "%.1f",
                static_cast<double>(size) / static_cast<double>(rootSize) * 100);
  return Bytes::format(size) + " · " + number + " %";
}

std::optional<VolumeLine> volumeLine(const std::optional<VolumeInfo> &volume, bool focusIsRoot) {
  if (!volume || !focusIsRoot)
    return std::nullopt;
  VolumeLine line{Bytes::format(volume->availableForImportantUsage) + " " + localized("available"),
                  std::nullopt};
  if (volume->availableForImportantUsage > volume->freeStatfs &&
      volume->availableForImportantUsage - volume->freeStatfs > purgeableThreshold)
    line.purgeable = "· " + Bytes::format(volume->availableForImportantUsage - volume->freeStatfs) +
                     " " + localized("purgeable");
  return line;
}

} // namespace baylark
