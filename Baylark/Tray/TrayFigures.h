#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "Kit/Wording.h"
#include "ModelTypes.h"
#include "StorageHistory.h"
#include "VolumeInfo.h"

namespace baylark {

// Every figure and text of the system tray's panel, derived afresh from what it is given.
namespace TrayFigures {

inline constexpr int panelWidth = 280;

struct Panel {
  std::string title;                  // the startup volume's name
  std::optional<std::string> caption; // "<available> available of <total>"
  std::optional<double> usedFraction; // the bar: used / total; none without a volume or at 0
  std::string forecast;
  std::optional<std::string> reclaim; // "<bytes> can be freed safely"; none at 0
};

// `startup` is the volume at the startup path, when the volume list holds it.
Panel panel(const std::string &startupName, const std::optional<VolumeInfo> &startup,
            const StorageHistory &history, int64_t now, uint64_t reclaimable,
            const TextContext &text);

// What a panel button does after the main window came forward: show its screen; for the reclaim
// screen while a scan runs, have that scan end on it; otherwise outside the ready phase, hand the
// model the reclaim link (which scans first where it must).
enum class OpenAction { showScreen, reclaimLink, reclaimAfterScan };
OpenAction openAction(Screen::Kind screen, const Phase &phase);
inline constexpr char reclaimLink[] = "baylark://reclaim";

} // namespace TrayFigures
} // namespace baylark
