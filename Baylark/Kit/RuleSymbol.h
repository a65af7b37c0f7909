#pragma once
#include <span>
#include <string_view>

#include "Categorizer.h"
#include "Rule.h"

namespace baylark {

struct RuleSymbolPrefix {
  std::string_view prefix;
  std::string_view symbol;
};

// The rule-identifier prefixes with their own symbol, in the order they are searched: more
// specific prefixes before the general ones.
std::span<const RuleSymbolPrefix> ruleSymbolPrefixes();

// The symbol of a storage category, for anything no prefix names.
std::string_view symbol(StorageCategory category);

// The symbol of a rule and of every item it matched: the first prefix that starts `ruleId`
// (plain, case-sensitive), else the symbol of the storage category of `categoryKey`.
std::string_view ruleSymbol(std::string_view ruleId, std::string_view categoryKey);
std::string_view symbol(const Rule &rule);

} // namespace baylark
