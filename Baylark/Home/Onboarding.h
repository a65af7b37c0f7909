#pragma once
#include <string>
#include <vector>

#include "ModelTypes.h"

namespace baylark {

// The fixed texts and figures of the welcome and access screens.
namespace Onboarding {

struct Point {
  std::string symbol;
  Color3 tint;
  std::string title;
  std::string text;
};

// The welcome screen's three feature points, in display order (English keys).
const std::vector<Point> &welcomePoints();
// The access screen's steps, numbered from 1 (English keys).
const std::vector<std::string> &accessSteps();

} // namespace Onboarding
} // namespace baylark
