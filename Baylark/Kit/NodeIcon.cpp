/*
 * Picks an item's badge from the first source that applies: other without a categorizer, then a
 * claiming rule, then a storage category. nodeIcon and itemIcon differ only in that last step,
 * where nodeIcon takes a directory's dominant category and itemIcon the node's own.
 */
#include "Kit/NodeIcon.h"

#include "Kit/RuleSymbol.h"

namespace baylark {

ItemIcon nodeIcon(const Categorizer *categorizer, int node, bool isDirectory) {
  if (!categorizer)
    return {std::string(symbol(StorageCategory::other)), StorageCategory::other};
  // A claim settles symbol and tint together, before the node's kind matters.
  if (const auto claim = categorizer->claim(node))
    return {std::string(symbol(claim->rule)), forRuleCategory(claim->rule.category)};
  const StorageCategory category =
      isDirectory ? categorizer->dominantCategory(node) : categorizer->category(node);
  return {std::string(symbol(category)), category};
}

ItemIcon itemIcon(const Categorizer *categorizer, int node) {
  if (!categorizer)
    return {std::string(symbol(StorageCategory::other)), StorageCategory::other};
  if (const auto claim = categorizer->claim(node))
    return {std::string(symbol(claim->rule)), forRuleCategory(claim->rule.category)};
  const StorageCategory category = categorizer->category(node);
  return {std::string(symbol(category)), category};
}

} // namespace baylark
