#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Kit/Wording.h"
#include "ModelEnv.h"
#include "ModelTypes.h"
#include "Prefs.h"
#include "StorageHistory.h"
#include "VolumeInfo.h"

namespace baylark {

// Every figure and text the home screen shows, derived afresh from what it is given.
namespace HomeScreen {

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

// The machine's name: the pretty host name when it holds a visible character, else the host
// name, else "This computer". Control characters are dropped and surrounding space trimmed.
std::string machineName(const std::optional<std::string> &prettyName,
                        const std::optional<std::string> &hostName, const TextContext &text);

// The last-scan card's two lines.
std::string lastScanTitle(const Prefs::LastScan &scan, double now, const TextContext &text);
std::string lastScanDetail(const Prefs::LastScan &scan, const TextContext &text);
// What "Scan Again" scans: the startup disk, the home folder under today's login name, or the
// remembered folder.
ScanTarget rescanTarget(const Prefs::LastScan &scan, const ModelEnv &env);

// The forecast card's sentence from the history at `now` (seconds since 1970).
std::string forecastText(const StorageHistory &history, int64_t now, const TextContext &text);
static constexpr int64_t trendWindowDays = 21;

} // namespace HomeScreen
} // namespace baylark
