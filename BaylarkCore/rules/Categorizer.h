#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Rule.h"
#include "ScanTree.h"

namespace baylark {

enum class StorageCategory { apps, developer, ai, media, documents, games, system, caches, other };

inline constexpr std::array<StorageCategory, 9> allStorageCategoryCases{
    StorageCategory::apps,   StorageCategory::developer, StorageCategory::ai,
    StorageCategory::media,  StorageCategory::documents, StorageCategory::games,
    StorageCategory::system, StorageCategory::caches,    StorageCategory::other};

std::string_view rawValue(StorageCategory category);
std::optional<StorageCategory> storageCategoryFromRawValue(std::string_view raw);
// Exactly an "en" and an "fr" entry.
LocalizedText label(StorageCategory category);
// The category of a rule's category key ("dev.node" -> developer, "dev.games" -> games...).
StorageCategory forRuleCategory(std::string_view key);
// In JSON a category is its raw value; decoding anything else throws a json exception.
void to_json(nlohmann::json &json, StorageCategory category);
void from_json(const nlohmann::json &json, StorageCategory &category);

// Assigns one of the nine categories to any node of a finished scan: the node's own rule claim,
// then its extension, then its name, else its parent's category. Safe to use from any thread.
class Categorizer {
public:
  Categorizer(std::shared_ptr<const ScanTree> tree, const std::vector<RuleMatch> &matches);

  const ScanTree &tree() const { return *tree_; }
  // The match that claims the node or its nearest claimed ancestor.
  std::optional<RuleMatch> claim(int node) const;
  // The same match, not copied: for loops over many nodes. Lives as long as the categoriser.
  const RuleMatch *claimOf(int node) const;
  StorageCategory category(int node) const;
  // For an unclaimed directory the category with the most bytes beneath it; else category().
  StorageCategory dominantCategory(int node) const;
  // Allocated bytes per category beneath the node (not cached).
  std::map<StorageCategory, uint64_t> totals(int node) const;

  static std::optional<StorageCategory> folderCategory(std::string_view name);
  // Lower-case extension (without dot) -> category; built once for the process.
  static const std::unordered_map<std::string, StorageCategory> &extensionTable();

private:
  std::shared_ptr<const ScanTree> tree_;
  std::unordered_map<int, RuleMatch> claims_;
  mutable std::mutex lock_;
  mutable std::unordered_map<int, StorageCategory> cache_;
  mutable std::unordered_map<int, StorageCategory> dominantCache_;

  std::optional<StorageCategory> decidedCategory(int node) const;
  std::optional<StorageCategory> cached(int node) const;
};

} // namespace baylark
