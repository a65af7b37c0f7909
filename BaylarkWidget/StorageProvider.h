#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "StorageSnapshot.h"

namespace baylark::widget {

// One timeline entry: the moment it was made and the snapshot read then, if any.
struct StorageEntry {
  int64_t date = 0;
  std::optional<StorageSnapshot> snapshot;
};

struct StorageTimeline {
  std::vector<StorageEntry> entries;
  int64_t reloadAfter = 0; // ask for the next timeline no earlier than this
};

struct ProviderContext {
  bool isPreview = false;
};

// The sample shown in placeholders and previews: 30 days of a filling disk ending at `now`.
StorageSnapshot sampleSnapshot(int64_t now, const std::string &volumeName);

// The name the startup volume shows under: its label, else "Computer" for "/".
std::string startupVolumeName();

// Reads the snapshot the application wrote; keeps nothing between calls, so every request
// reads the file again. Each operation calls its completion exactly once, before returning.
class StorageProvider {
public:
  static constexpr int64_t reloadInterval = 1800;
  using Clock = std::function<int64_t()>; // seconds since 1970

  explicit StorageProvider(Clock clock = systemClock,
                           std::function<std::string()> volumeName = startupVolumeName);

  StorageEntry placeholder(const ProviderContext &context) const;
  void getSnapshot(const ProviderContext &context,
                   const std::function<void(StorageEntry)> &completion) const;
  void getTimeline(const ProviderContext &context,
                   const std::function<void(StorageTimeline)> &completion) const;

  // Nothing for a missing, unreadable, oversized, non-regular or undecodable file.
  static std::optional<StorageSnapshot> loadSnapshot();

  static int64_t systemClock();

private:
  Clock clock_;
  std::function<std::string()> volumeName_;
};

} // namespace baylark::widget
