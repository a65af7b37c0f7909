/*
 * Holds the welcome and access texts as lists built on first use and returned by reference, valid
 * for the rest of the program. The strings are English lookup keys, so rewording one here also
 * changes the key its translations are found by.
 */
#include "Onboarding.h"

#include "Kit/Palette.h"

namespace baylark::Onboarding {

const std::vector<Point> &welcomePoints() {
  // "%lld" is filled with the rule count by `OnboardingPresenter::welcomePoints`.
  static const std::vector<Point> points{
      {"square.grid.3x3.fill", color3(Palette::blue), "See everything",
       "A live map of every file, with System Data finally explained."},
      {"checkmark.shield.fill", color3(Palette::green), "Know what's safe",
       "%lld rules recognise caches, containers, models and leftovers — and say what comes back."},
      {"arrow.uturn.backward.circle.fill", color3(Palette::violet), "Free up without fear",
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
