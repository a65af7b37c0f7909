/*
 * Turns a node, its category and its removal verdict into the text and button states an inspector
 * panel shows. The functions keep nothing between calls: what they return depends on their
 * arguments and on the wording, byte and date helpers they call. Button states are decided in one
 * place, inspectorControls, which the list's context menu also calls, so a change to its branches
 * changes both. The size line is cut into words first and then sorted into number and unit.
 */
#include "InspectorFigures.h"

#include <algorithm>

#include "Bytes.h"
#include "Kit/DisplayNames.h"
#include "Kit/RuleSymbol.h"
#include "Kit/Wording.h"
#include "Utf8.h"

namespace baylark {

namespace {

// The area two rectangles share.
double overlap(const TreemapRect &a, const TreemapRect &b) {
  // Either extent is zero or negative when the rectangles only touch or lie apart. Both are tested
  // before multiplying, since two negative extents would give a positive area.
  const double width = std::min(a.maxX(), b.maxX()) - std::max(a.minX(), b.minX());
  const double height = std::min(a.maxY(), b.maxY()) - std::max(a.minY(), b.minY());
  return width > 0 && height > 0 ? width * height : 0;
}

// White space as the size line splits it, the no-break spaces of number formats included.
bool isBlank(char32_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == 0x85 ||
         c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

std::vector<std::string> words(const std::string &text) {
  std::vector<std::string> result;
  std::string current;
  size_t at = 0;
  while (at < text.size()) {
    const Utf8Sequence sequence = utf8At(text, at);
    const size_t start = at;
    at += sequence.length;
    // Only a validly decoded blank ends a word; bytes that do not decode stay in the word as they
    // are.
    if (sequence.valid && isBlank(sequence.point)) {
      if (!current.empty())
        result.push_back(std::move(current));
      // The moved-from string has no guaranteed content, so it is cleared before the next word.
      // Runs of blanks add no empty words.
      current.clear();
      continue;
    }
    current.append(text, start, at - start);
  }
  if (!current.empty())
    result.push_back(std::move(current));
  return result;
}

bool hasDigit(const std::string &word) {
  for (char c : word)
    if (c >= '0' && c <= '9')
      return true;
  return false;
}

} // namespace

SizeLine splitSizeLine(const std::string &formatted) {
  const std::vector<std::string> parts = words(formatted);
  if (parts.empty())
    return {};
  // The first word stands in until one with a digit turns up, so a size written wholly in letters
  // still yields a number part.
  std::string number = parts.front();
  for (const std::string &word : parts)
    if (hasDigit(word)) {
      number = word;
      break;
    }
  std::string unit;
  for (const std::string &word : parts) {
    // Words are compared by text, not position, so a repeat of the number is left out of the unit
    // too. "1.5 GB" gives "1.5" and "GB".
    if (word == number)
      continue;
    if (!unit.empty())
      unit += ' ';
    unit += word;
  }
  return {number, unit};
}

std::vector<FactRow> factRows(const ScanTree::Node &node, StorageCategory category,
                              std::optional<int64_t> lastUsed, int64_t now) {
  using Flags = ScanTree::NodeFlags;
  std::vector<FactRow> rows;
  rows.push_back({localized("Logical size"), Bytes::format(node.logical)});
  // A negative count is raised to 0 before the cast, which would otherwise turn it into a huge
  // unsigned number.
  if (node.isDirectory())
    rows.push_back(
        {localized("Files"), groupedCount(static_cast<uint64_t>(std::max(0, node.items)))});
  rows.push_back({localized("Category"), title(category)});
  if (lastUsed)
    rows.push_back({localized("Last used"), relativeDate(*lastUsed, now)});
  rows.push_back({localized("Last modified"), relativeDate(node.modified, now)});
  if (node.flags.contains(Flags::sharesBlocks))
    rows.push_back({localized("APFS clone"), localized("Shares space with a copy")});
  if (node.flags.contains(Flags::dataless))
    rows.push_back({localized("iCloud"), localized("Only in the cloud")});
  if (node.flags.contains(Flags::unreadable))
    rows.push_back({localized("Access"), localized("Needs Full Disk Access")});
  return rows;
}

InspectorControls inspectorControls(const Removal &verdict, std::optional<Safety> claimSafety,
                                    bool collected, bool isDirectory, bool mayCollect) {
  // An absent claim compares unequal to keep, so an unclaimed node is not held back here.
  const bool keep = claimSafety == Safety::keep;
  InspectorControls controls;
  if (const ActionPlan *plan = verdict.command()) {
    const std::string line = plan->commandLine();
    // The tool is the command line up to its first blank. Without a blank, find gives npos and
    // substr takes the whole line.
    const std::string tool = line.substr(0, line.find(' '));
    controls.primary = {filled(localized("Remove with %@"), tool), "wand.and.rays", keep,
                        plan->localizedSummary()};
  } else if (const std::string *reason = verdict.blockedMessage()) {
    // A blocked verdict disables the button whatever the claim says, and its own reason takes the
    // place of the keep tooltip.
    controls.primary = {localized("Move to Trash"), "trash", true, *reason};
  } else {
    controls.primary = {localized("Move to Trash"), "trash", keep,
                        keep ? localized(keepTooltip) : ""};
  }
  // Being collected is tested first, so a node already in the Collector can be taken out even
  // under a keep rule. A keep claim otherwise disables adding with an empty tooltip, which
  // listMenu replaces with its fallback text.
  if (collected)
    controls.collector = {localized("Remove from Collector"), "minus.circle", false, ""};
  else if (!mayCollect && !keep)
    controls.collector = {localized("Add to Collector"), "tray.and.arrow.down", true,
                          verdict.blockedMessage() ? *verdict.blockedMessage() : ""};
  else
    controls.collector = {localized("Add to Collector"), "tray.and.arrow.down", keep, ""};
  controls.reveal = {localized("Reveal in Files"), "", false, ""};
  controls.openOrZoom = {localized(isDirectory ? "Zoom In" : "Open"), "", false, ""};
  controls.offload = {localized("Offload to External Drive"), "externaldrive.badge.plus", true,
                      localized("Coming in version 1.1")};
  return controls;
}

StorageCategory nodeCategory(const Categorizer *categorizer, const ScanTree::Node &node) {
  if (!categorizer)
    return StorageCategory::other;
  return node.isDirectory() ? categorizer->dominantCategory(node.index)
                            : categorizer->category(node.index);
}

ItemIcon inspectorIcon(const Categorizer *categorizer, const ScanTree::Node &node) {
  return nodeIcon(categorizer, node.index, node.isDirectory());
}

bool inspectorOnLeadingSide(const TreemapRect &selected, const TreemapRect &trailingFrame,
                            double mapWidth) {
  // Mirrors the frame about the map's middle: in a map 800 wide, a frame from 540 to 790 moves to
  // start at 10. The comparison is strict, so equal overlaps, such as none on either side, leave
  // the panel trailing.
  TreemapRect leading = trailingFrame;
  leading.x = mapWidth - trailingFrame.maxX();
  return overlap(selected, trailingFrame) > overlap(selected, leading);
}

} // namespace baylark
