/*
 * Works out how panels and rolling characters look at a given moment, as plain arithmetic that
 * keeps no state. The two look functions clamp progress first, so an overshooting animation stays
 * at its end values. Texts are split into whole UTF-8 sequences before they are paired.
 */
#include "PanelMotion.h"

#include <algorithm>

#include "Utf8.h"

namespace baylark {

namespace {

double clamped(double progress) { return std::clamp(progress, 0.0, 1.0); }

// Each character as its own bytes; an invalid sequence keeps its bytes.
std::vector<std::string> characters(std::string_view text) {
  std::vector<std::string> out;
  for (size_t at = 0; at < text.size();) {
    const Utf8Sequence sequence = utf8At(text, at);
    out.emplace_back(text.substr(at, sequence.length));
    // The loop ends only if utf8At gives a length of at least 1, for invalid bytes too.
    at += sequence.length;
  }
  return out;
}

} // namespace

PanelLook panelLook(const PanelTransition &transition, bool inserting, double progress,
                    double travel) {
  const double p = clamped(progress);
  const double hidden = inserting ? transition.insertedFrom : transition.removedTo;
  // With insertedFrom 0.9, progress 0.5 and travel 200, this gives scale 0.95, opacity 0.5 and
  // offset 100.
  return {hidden + (1 - hidden) * p, p, inserting ? (1 - p) * travel : 0};
}

double edgeTravel(double extent, double inset) {
  return std::max(0.0, extent) + std::max(0.0, inset);
}

double panelInset(bool shown, double extent, double lift) {
  if (!shown)
    return 0;
  return std::max(0.0, extent) + std::max(0.0, lift) + panelClearance;
}

std::vector<RollingSlot> rollingSlots(std::string_view from, std::string_view to) {
  const std::vector<std::string> old = characters(from), now = characters(to);
  const size_t count = std::max(old.size(), now.size());
  std::vector<RollingSlot> slots(count);
  for (size_t i = 0; i < count; ++i) {
    // Filled from the right: "99" to "100" pairs 9 with 0 twice, and slot 0 gets an empty from and
    // "1".
    RollingSlot &slot = slots[count - 1 - i];
    if (i < old.size())
      slot.from = old[old.size() - 1 - i];
    if (i < now.size())
      slot.to = now[now.size() - 1 - i];
    slot.rolls = slot.from != slot.to;
  }
  return slots;
}

RollLook rollLook(double progress, double height) {
  const double p = clamped(progress);
  return {-p * height, 1 - p, (1 - p) * height, p};
}

} // namespace baylark
