#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Kit/Wording.h"
#include "ModelEnv.h"
#include "StorageHistory.h"
#include "VolumeInfo.h"

namespace baylark {

// The startup volume's ring and the free-space forecast, as the home screen, Storage Weather and
// the tray show them, derived afresh from what they are given.
namespace VolumeFigures {

// The startup volume: the first of `volumes` at the startup path, else read directly; nothing
// when neither gives it.
std::optional<VolumeInfo> startupVolume(const std::vector<VolumeInfo> &volumes,
                                        const VolumeSource &source);

// The ring counts purgeable space as used: total − free (0 when free is larger).
uint64_t usedBytes(const VolumeInfo &volume);
// used / total, 0 for a volume of 0 bytes.
double usedFraction(const VolumeInfo &volume);
// The arc's gradient spans at least 1% of the circle.
double gradientSpan(double usedFraction);
// "used of <total>" under the ring's figure.
std::string ringCaption(const VolumeInfo &volume, const TextContext &text);
// "<used> used of <total>", the ring's accessible value.
std::string ringValue(const VolumeInfo &volume, const TextContext &text);
// "<available> available on <name>".
std::string availableLine(const VolumeInfo &volume, const TextContext &text);

// The forecast card's sentence from the history at `now` (seconds since 1970).
std::string forecastText(const StorageHistory &history, int64_t now, const TextContext &text);
static constexpr int64_t trendWindowDays = 21;

} // namespace VolumeFigures
} // namespace baylark
