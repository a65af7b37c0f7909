#pragma once
#include <string>

#include "Kit/Feedback.h"

namespace bltest {

// The kit's preferences held still: the appearance a test draws in, and the sounds on or off.
struct FixedPreferences : baylark::KitPreferences {
  std::string stored;
  bool sounds;
  explicit FixedPreferences(std::string appearance, bool sounds = false)
      : stored(std::move(appearance)), sounds(sounds) {}
  std::string appearance() const override { return stored; }
  bool playSounds() const override { return sounds; }
};

} // namespace bltest
