#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "StorageHistory.h"
#include "VolumeInfo.h"

namespace baylark {

// What the desktop widget shows, handed over as "snapshot.json". The application writes it;
// the widget only reads it, so both executables share this type and its coding.
struct StorageSnapshot {
  struct Point {
    int64_t date = 0; // start of a local day
    uint64_t free = 0;
    bool operator==(const Point &) const = default;
  };
  struct Grower {
    std::string name; // last path component
    uint64_t bytes = 0;
    bool operator==(const Grower &) const = default;
  };

  int64_t updated = 0;
  std::string volumeName;
  uint64_t total = 0;
  uint64_t free = 0;
  std::vector<Point> history; // last 30 days, oldest first
  std::optional<int64_t> daysUntilFull;
  std::optional<uint64_t> reclaimable;
  std::optional<Grower> topGrower;
  // The application's appearance setting as stored ("system", "light", "dark"): the widget
  // looks as the window does. Absent in snapshots of earlier versions.
  std::optional<std::string> appearance;

  bool operator==(const StorageSnapshot &) const = default;

  // The content for the volume from the history at `now`; `reclaimable` is the latest scan's.
  static StorageSnapshot make(const StorageHistory &history, const VolumeInfo &volume,
                              std::optional<uint64_t> reclaimable, int64_t now);

  // $XDG_DATA_HOME/QZ3TEAM7KX.app.baylark.shared/snapshot.json.
  static std::string fileLocation();

  // Compact JSON, absent optionals left out; nothing when a name is not UTF-8.
  std::optional<std::string> encode() const;
  // Requires the five keys always written; nothing on any other form.
  static std::optional<StorageSnapshot> decode(const std::string &json);
  // Atomic, mode 0600 in a folder created 0700. Returns 0 or the errno.
  int save(const std::string &path) const;
};

// Writes the snapshot unless the file already holds the same content apart from "updated".
// True when it was written (or tried to be): then the widget should reload.
bool publishSnapshot(const StorageSnapshot &snapshot, const std::string &path);

} // namespace baylark
