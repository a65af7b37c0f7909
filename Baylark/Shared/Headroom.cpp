/*
 * Derives the headroom card's two lines, its button label and the button's action from one
 * volume's figures. shortfall() is the base: goal(), updateRow() and freeUpLabel() all build on
 * it, so they agree on whether space is missing. headroomRow() works from share() instead, so one
 * line can be green while the other is amber.
 */
#include "Headroom.h"

#include "AppModel.h"

namespace baylark {

uint64_t Headroom::shortfall(const VolumeInfo &volume) {
  const uint64_t available = volume.availableForImportantUsage;
  // The comparison comes first because the unsigned subtraction would wrap. With 3 GB available 2
  // GB are missing; with exactly 5 GB, none.
  return available < updateNeed ? updateNeed - available : 0;
}

std::optional<uint64_t> Headroom::goal(const VolumeInfo &volume) {
  const uint64_t missing = shortfall(volume);
  if (missing == 0)
    return std::nullopt;
  // The margin goes on top: 2 GB missing gives a goal of 4 GB, though the button's label names
  // only the 2 GB.
  return missing + margin;
}

double Headroom::share(const VolumeInfo &volume) {
  if (volume.total == 0)
    return 1.0;
  return static_cast<double>(volume.availableForImportantUsage) / static_cast<double>(volume.total);
}

Headroom::Row Headroom::updateRow(const VolumeInfo &volume, const TextContext &text) {
  const std::string subtitle =
      text.format("A major system update needs about %@ free.", {text.bytes(updateNeed)});
  if (const uint64_t missing = shortfall(volume))
    return {"arrow.down.circle.fill", Tone::amber,
            text.format("%@ short for the next system update", {text.bytes(missing)}), subtitle};
  return {"checkmark.circle.fill", Tone::green, text.text("Ready for the next system update"),
          subtitle};
}

Headroom::Row Headroom::headroomRow(const VolumeInfo &volume, const TextContext &text) {
  const double value = share(volume);
  const std::string subtitle =
      text.format("%@ free. Below 10%, the system has less room for memory swap, updates and the "
                  "working files of apps like GIMP and Android Studio.",
                  {text.percent(value)});
  // Both limits are inclusive and tested from the top: 15% is plenty, 12% and 10% are tight, 9% is
  // too little.
  if (value >= plentyShare)
    return {"gauge.with.dots.needle.67percent", Tone::green,
            text.text("Plenty of room to stay fast"), subtitle};
  if (value >= tightShare)
    return {"gauge.with.dots.needle.33percent", Tone::amber, text.text("Getting tight"), subtitle};
  return {"gauge.with.dots.needle.0percent", Tone::amber,
          text.text("Too little free space for the system to stay fast"), subtitle};
}

std::string Headroom::freeUpLabel(const VolumeInfo &volume, const TextContext &text) {
  const uint64_t missing = shortfall(volume);
  return missing == 0 ? std::string() : text.format("Free Up %@", {text.bytes(missing)});
}

void Headroom::freeUp(AppModel &model, uint64_t goal) {
  const ScanTarget startup = model.env().startupTarget();
  // Both conditions are needed: a finished scan of another target says nothing about the startup
  // disk.
  if (model.phase().kind() == Phase::Kind::ready && model.target() == startup) {
    model.show(Screen::Kind::reclaim);
    model.collectForGoal(goal);
    return;
  }
  model.scanForGoal(startup, goal);
}

} // namespace baylark
