/*
 * Turns the scan's stage, estimate and counts into the figures and texts of the progress screen,
 * as plain functions without state.
 */
#include "ScanningFigures.h"

#include <algorithm>
#include <cmath>

#include "Bytes.h"
#include "Kit/Wording.h"

namespace baylark {

std::optional<double> shownFraction(ScanStage stage, std::optional<double> estimate) {
  switch (stage) {
  case ScanStage::scanning:
    // Clamping would let NaN through, so an estimate that is not finite counts as none. The cap
    // holds the ring at 98 % until analysing starts.
    if (!estimate || !std::isfinite(*estimate))
      return std::nullopt;
    return std::clamp(*estimate, 0.0, estimateCap);
  case ScanStage::analyzing:
    return 1.0;
  case ScanStage::other:
    return std::nullopt;
  }
  return std::nullopt;
}

double ringTrim(double fraction) { return std::max(fraction, ringMinimum); }

// Rounds to the nearest whole number: 0.426 gives 43.
std::optional<int> progressPercent(std::optional<double> fraction) {
  if (!fraction)
    return std::nullopt;
  return static_cast<int>(std::lround(*fraction * 100));
}

// At 2.75 s the remainder is 0.55 s, half a turn, so the angle is 180.
double spinnerAngle(double seconds) { return std::fmod(seconds, 1.1) / 1.1 * 360.0; }

ScanningTexts scanningTexts(ScanStage stage, const std::string &targetName, uint64_t files,
                            uint64_t bytes) {
  switch (stage) {
  case ScanStage::scanning:
    return {filled(localized("Scanning %@…"), targetName),
            groupedCount(files) + " files · " + Bytes::format(bytes)};
  case ScanStage::analyzing:
    return {filled(localized("Analysing %@…"), targetName),
            localized("Matching hundreds of known space consumers")};
  case ScanStage::other:
    break;
  }
  return {localized("Getting ready…"), {}};
}

} // namespace baylark
