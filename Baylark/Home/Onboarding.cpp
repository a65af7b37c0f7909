#include "Onboarding.h"

namespace baylark::Onboarding {

const std::vector<Point> &welcomePoints() {
  static const std::vector<Point> points{
      {"square.grid.3x3.fill",
       {0.31f, 0.55f, 0.99f},
       "See everything",
       "A live map of every file, with System Data finally explained."},
      {"checkmark.shield.fill",
       {0.18f, 0.75f, 0.61f},
       "Know what's safe",
       "249 rules recognise caches, simulators, models and leftovers — and say what comes back."},
      {"arrow.uturn.backward.circle.fill",
       {0.55f, 0.49f, 0.96f},
       "Free up without fear",
       "Everything goes to the Trash first. Undo anytime."}};
  return points;
}

const std::vector<std::string> &accessSteps() {
  static const std::vector<std::string> steps{
      "Open Settings › Privacy & Security › Full Disk Access.",
      "Turn on Baylark (use + to add it if it is not listed).",
      "Come back: Baylark starts scanning on its own."};
  return steps;
}

} // namespace baylark::Onboarding
