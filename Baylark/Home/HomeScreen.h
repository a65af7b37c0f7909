#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Kit/Wording.h"
#include "ModelEnv.h"
#include "ModelTypes.h"
#include "Prefs.h"
#include "VolumeFigures.h"

namespace baylark {

// The home screen's own figures and texts, derived afresh from what it is given; its volume ring
// and forecast are the shared VolumeFigures.
namespace HomeScreen {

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

} // namespace HomeScreen
} // namespace baylark
