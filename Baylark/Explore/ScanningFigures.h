#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace baylark {

// What the progress screen shows for the model's phase.
enum class ScanStage { scanning, analyzing, other };

// The ring's fraction: the estimate while scanning (capped at 0.98; none without a reference),
// 1 while analysing, none otherwise.
std::optional<double> shownFraction(ScanStage stage, std::optional<double> estimate);
// How much of the circle the ring draws: never less than 0.02, so its start shows.
double ringTrim(double fraction);
// The fraction as a whole percentage; none when the spinner turns.
std::optional<int> progressPercent(std::optional<double> fraction);
// The spinner's angle in degrees at `seconds`: one turn every 1.1 s.
double spinnerAngle(double seconds);

struct ScanningTexts {
  std::string title;
  std::string detail; // empty when there is no second line
};
ScanningTexts scanningTexts(ScanStage stage, const std::string &targetName, uint64_t files,
                            uint64_t bytes);

inline constexpr double ringMinimum = 0.02;
inline constexpr double estimateCap = 0.98;

} // namespace baylark
