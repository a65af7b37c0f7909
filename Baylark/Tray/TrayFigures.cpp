/*
 * Works out the tray panel's texts and used share, and chooses from the requested screen and the
 * current phase how to open it. Both functions depend on their arguments alone.
 */
#include "TrayFigures.h"

#include "VolumeFigures.h"

namespace baylark::TrayFigures {

Panel panel(const std::string &startupName, const std::optional<VolumeInfo> &startup,
            const StorageHistory &history, int64_t now, uint64_t reclaimable,
            const TextContext &text) {
  Panel result;
  result.title = startupName;
  // Without a startup volume the caption and used share keep their defaults, while the title and
  // forecast are still set.
  if (startup) {
    // The caption names the space available for important use, the bar the statfs free space.
    result.caption =
        text.format("%@ available of %@",
                    {text.bytes(startup->availableForImportantUsage), text.bytes(startup->total)});
    // A total of 0 has no share to work out.
    if (startup->total != 0)
      result.usedFraction = VolumeFigures::usedFraction(*startup);
  }
  result.forecast = VolumeFigures::forecastText(history, now, text);
  if (reclaimable != 0)
    result.reclaim = text.format("%@ can be freed safely", {text.bytes(reclaimable)});
  return result;
}

OpenAction openAction(Screen::Kind screen, const Phase &phase) {
  // Only the reclaim screen depends on the phase; the others open at once.
  if (screen != Screen::Kind::reclaim || phase.kind() == Phase::Kind::ready)
    return OpenAction::showScreen;
  if (phase.kind() == Phase::Kind::scanning || phase.kind() == Phase::Kind::analyzing)
    return OpenAction::reclaimAfterScan;
  return OpenAction::reclaimLink;
  return OpenAction::showScreen;
}

} // namespace baylark::TrayFigures
