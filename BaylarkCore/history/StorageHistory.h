#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace baylark {

// Free space of the startup volume over time and the sizes of the watched folders, as kept in
// "history.json". A plain value: the monitor owns the live one, everyone else reads copies.
// Dates are seconds since 1970 (UTC); the file keeps whole seconds only.
struct StorageHistory {
  struct Sample {
    int64_t date = 0;
    uint64_t free = 0;
    uint64_t total = 0;
    bool operator==(const Sample &) const = default;
  };
  struct FolderSample {
    int64_t date = 0;
    std::map<std::string, uint64_t> sizes; // absolute path -> allocated bytes
    bool operator==(const FolderSample &) const = default;
  };
  struct Growth {
    std::string path;
    int64_t bytes = 0;
    int64_t since = 0;
    bool operator==(const Growth &) const = default;
  };

  std::vector<Sample> samples;       // oldest first
  std::vector<FolderSample> folders; // oldest first, at most one per local day

  bool operator==(const StorageHistory &) const = default;

  // Adds the sample, then keeps every sample of the two days before it and one per older local
  // day (the least free, the earliest of equals) back to 120 days.
  void recordSample(const Sample &sample);
  // Replaces any measurement of the same local day and drops those older than 120 days.
  void recordFolders(const FolderSample &measurement);

  // One point per local day since now - days, dated at the day's start, with its least free.
  std::vector<Sample> dailySeries(int days, int64_t now) const;
  // Least-squares slope of free space in bytes per day; none under 3 days of data.
  std::optional<double> freeSpaceTrend(double days, int64_t now) const;
  // Whole days until free space reaches 2 % of the disk at the 21-day trend; none past a year.
  std::optional<int64_t> daysUntilFull(int64_t now) const;
  // Folders that grew since the measurement nearest to now - period, largest first.
  std::vector<Growth> folderGrowth(double periodSeconds, int64_t now) const;

  // Strict: any missing key, wrong type, negative or fractional number or a date not in the
  // written form fails the whole file.
  static std::optional<StorageHistory> decode(const std::string &json);
  // Entry by entry: every sample, measurement and folder size that decodes is kept, and
  // `dropped` counts the rest (a missing list counts as one). Nothing when the text is not a JSON
  // object at all.
  static std::optional<StorageHistory> decodeEach(const std::string &json, size_t *dropped);
  // Compact JSON. A folder path that is not UTF-8 is kept by its bytes beside the sizes, so one
  // such folder never stops the history from being saved. Nothing on an encoding failure.
  std::optional<std::string> encode() const;

  // What decodes of the file, entry by entry (decodeEach); empty when the file is missing or
  // cannot be read. One bad entry never costs the others.
  static StorageHistory load(const std::string &path);
  // Creates the folder (0700 for new parts), keeps a file that does not decode whole (strictly)
  // aside as "<path>.damaged-<UTC time>" so what load dropped is never lost, then writes
  // atomically with mode 0600. Returns 0 or the errno (EILSEQ when the history cannot be encoded).
  int save(const std::string &path) const;
};

// The start of the local calendar day holding `time` (the system's time zone): local midnight,
// or the first moment of the day when midnight was skipped by a clock change.
int64_t startOfLocalDay(int64_t time);

} // namespace baylark
