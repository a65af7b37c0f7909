#pragma once
#include <string>

#include "Categorizer.h"

namespace baylark {

// The symbol and the category whose tint colours an item's badge.
struct ItemIcon {
  std::string symbol;
  StorageCategory category = StorageCategory::other;
  bool operator==(const ItemIcon &) const = default;
};

// The badge of a node wherever a row or the inspector names it: the claiming rule's symbol and
// its rule category; else, for a folder, the category with most of its bytes and, for a file,
// its own category, each with the category's symbol; "folder.fill" of other without a
// categorizer. `isDirectory` is the node's kind, so callers that already hold it pass it in.
ItemIcon nodeIcon(const Categorizer *categorizer, int node, bool isDirectory);
// An item's badge: the claiming rule's symbol and category, else the node's own category.
ItemIcon itemIcon(const Categorizer *categorizer, int node);

} // namespace baylark
