#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/ApplicationMetadata.h"

namespace baylark {

// A friendlier face for an opaque folder; empty means the item shows under its own name.
struct ItemInsight {
  std::optional<std::string> displayName;
  std::optional<std::string> subtitle;
  std::optional<int64_t> lastUsed; // seconds since 1970

  bool isEmpty() const { return !displayName && !subtitle && !lastUsed; }
  bool operator==(const ItemInsight &) const = default;
};

// Insights of simulator devices and runtimes, Android emulator images (".avd") and
// applications, cached by path for the life of the object. Safe from any thread.
class ItemInsights {
public:
  // Applications are looked up in the desktop entries; texts in the user's message language.
  ItemInsights();
  ItemInsights(std::shared_ptr<const ApplicationMetadata> applications, std::string language);

  // The cached insight, computed on first request without holding the lock.
  ItemInsight insight(const std::string &path);
  // The uncached work.
  ItemInsight compute(const std::string &path) const;

private:
  std::shared_ptr<const ApplicationMetadata> applications_;
  std::string language_;
  std::mutex lock_;
  std::unordered_map<std::string, ItemInsight> cache_;
};

} // namespace baylark
