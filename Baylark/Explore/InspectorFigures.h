#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Categorizer.h"
#include "ItemInsights.h"
#include "Kit/DisplayNames.h"
#include "Kit/NodeIcon.h"
#include "ModelTypes.h"
#include "Rule.h"
#include "ScanTree.h"

namespace baylark {

// The large size of the inspector: the number and the unit of a formatted byte count.
struct SizeLine {
  std::string number;
  std::string unit;
  bool operator==(const SizeLine &) const = default;
};
// Splits at every white space (no-break spaces included); the number is the first word with a
// digit (else the first word); the unit every other word, joined by single blanks.
SizeLine splitSizeLine(const std::string &formatted);

struct FactRow {
  std::string label;
  std::string value;
  bool operator==(const FactRow &) const = default;
};
// The facts of a node in their fixed order; rows without a value are left out.
std::vector<FactRow> factRows(const ScanTree::Node &node, StorageCategory category,
                              std::optional<int64_t> lastUsed, int64_t now);

// One button of the inspector.
struct InspectorControl {
  std::string label;
  std::string symbol;
  bool disabled = false;
  std::string tooltip; // empty for none
  bool operator==(const InspectorControl &) const = default;
};
struct InspectorControls {
  InspectorControl primary;   // trash or the tool's removal
  InspectorControl collector; // add or take out
  InspectorControl reveal;
  InspectorControl openOrZoom; // "Zoom In" for a folder, "Open" otherwise
  InspectorControl offload;    // never enabled
};
// Why an item a keep rule claims cannot be trashed or collected (a key of the string table).
inline constexpr const char *keepTooltip = "This is your data: offload it instead.";
// The four controls by the verdict, the claim's safety, whether the node is collected, whether
// it is a folder and whether it may enter the Collector at all (AppModel::mayCollect: not what
// the Trash holds, whose add control says the verdict's reason).
InspectorControls inspectorControls(const Removal &verdict, std::optional<Safety> claimSafety,
                                    bool collected, bool isDirectory, bool mayCollect = true);

// The inspector's category of a node: a folder's dominant one, else the node's own; other
// without a categorizer.
StorageCategory nodeCategory(const Categorizer *categorizer, const ScanTree::Node &node);
// The inspector's badge: the kit's nodeIcon.
ItemIcon inspectorIcon(const Categorizer *categorizer, const ScanTree::Node &node);

// Where the inspector floats over the map: at the trailing corner (`trailingFrame`, in the map's
// points), or mirrored to the leading corner of a map `mapWidth` wide when it would cover more of
// the selected cell there, so the cell it describes stays in sight.
bool inspectorOnLeadingSide(const TreemapRect &selected, const TreemapRect &trailingFrame,
                            double mapWidth);

} // namespace baylark
