#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "AppModel.h"
#include "Kit/Palette.h"
#include "Kit/Wording.h"
#include "Reconciliation.h"

namespace baylark {

// The System Data screen: the startup disk as one bar of parts, the parts' rows and the fixed
// explanations, from the model's reconciliation.

// One segment of the bar and one row of the list.
struct SystemDataPart {
  std::string id; // "data", "files", "hidden", or the volume's name and roles run together
  std::string title;
  uint64_t bytes = 0;
  Rgb color;
  double segmentOpacity = 1; // the swatch is always opaque
  std::string detail;
  std::string size;    // the formatted bytes
  std::string tooltip; // "title · size"
  bool operator==(const SystemDataPart &) const = default;
};

// The data volume (whole before a scan of the startup disk, else split into what the scan saw
// and what it could not), then every other volume that uses any byte, the blocks the file
// systems reserve, and everything else the disk's used bytes hold: the parts and the free space
// add up to the disk. `startupName` is the startup volume's name, which the unsplit part asks the
// user to scan.
std::vector<SystemDataPart> systemDataParts(const Reconciliation &reconciliation,
                                            const std::string &startupName,
                                            const TextContext &text);
// A volume's title by its first role, else its name.
std::string volumeTitle(const std::string &name, const std::vector<std::string> &roles,
                        const TextContext &text);
// A volume's explanation by its first role, else its roles joined by ", ".
std::string volumeDetail(const std::vector<std::string> &roles, const TextContext &text);

// Where the segments go in a bar `width` points wide. Each is as wide as its share of the
// capacity (a capacity of 0 counts as 1 byte), at least segmentMinimum, with barGap after each;
// the track takes what is left. When the minimums and gaps do not fit, the segments shrink
// (and, past half the bar, the gaps too), so nothing ever runs past the bar's end.
struct BarSegment {
  double x = 0;
  double width = 0;
  bool operator==(const BarSegment &) const = default;
};
struct BarLayout {
  std::vector<BarSegment> segments;
  double trackX = 0;
  double trackWidth = 0;
};
inline constexpr double barGap = 2;
inline constexpr double segmentMinimum = 2;
BarLayout barLayout(const std::vector<uint64_t> &bytes, uint64_t capacity, double width);

enum class SystemDataState { loading, failed, loaded };
SystemDataState systemDataState(bool hasReconciliation, bool hasError);
// Whether the screen asks for a reconciliation as it appears: when none is held, and when the
// held one was made with other scanned bytes than a request would hand along now (a scan of the
// startup disk finished, or another target was scanned, since).
bool shouldReconcile(const std::optional<Reconciliation> &held, std::optional<uint64_t> scannedNow);
// The screen's appearance: asks the model for a reconciliation when shouldReconcile says so.
// Whether it asked.
bool reconcileOnAppear(AppModel &model);

// "1.2 TB used of 2 TB · 800 GB free", in pieces: the two amounts are drawn bold.
struct DiskUsageLine {
  std::string used, usedOf, capacity, separator, free, freeWord;
  std::string joined() const { return used + usedOf + capacity + separator + free + freeWord; }
};
DiskUsageLine diskUsageLine(const Reconciliation &reconciliation, const TextContext &text);

struct SystemDataExplanation {
  std::string symbol;
  std::string title;
  std::string text;
  bool operator==(const SystemDataExplanation &) const = default;
};
std::vector<SystemDataExplanation> systemDataExplanations(size_t snapshots,
                                                          const TextContext &text);

// The fixed texts of the screen.
struct SystemDataTexts {
  std::string title, subtitle, loading, failureTitle, failureSymbol, disk, whyTitle;
};
SystemDataTexts systemDataTexts(const TextContext &text);

} // namespace baylark
