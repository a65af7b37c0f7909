#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace baylark {

// A floating panel's look while it comes in or goes out. `progress` runs from 0 (gone) to 1 (at
// rest); `offset` is how far it stands out toward its edge, in points.
struct PanelLook {
  double scale = 1;
  double opacity = 1;
  double offset = 0;
};

// The scales a panel grows from and shrinks to, about the anchor on its edge. Both ways fade;
// only the way in slides from the edge.
struct PanelTransition {
  double insertedFrom = 1;
  double removedTo = 1;
};
inline constexpr PanelTransition inspectorTransition{0.98, 0.98};
inline constexpr PanelTransition collectorBarTransition{0.9, 0.95};

// `travel` is how far the panel slides in (see edgeTravel); progress is clamped to [0, 1].
PanelLook panelLook(const PanelTransition &transition, bool inserting, double progress,
                    double travel);
// Coming in from an edge starts out of sight: the panel's own extent plus its inset from it.
double edgeTravel(double extent, double inset);
// The room a scrolling view keeps clear of a panel floating over its edge (the Collector bar over
// the bottom, the inspector beside the list): the panel, its lift from that edge and a gap, so
// the last row or column comes clear of it; none while the panel is away.
inline constexpr double panelClearance = 12;
double panelInset(bool shown, double extent, double lift);

// One character position of a text whose changed characters roll to their new value.
struct RollingSlot {
  std::string from; // one character, or empty where the old text was shorter
  std::string to;   // one character, or empty where the new text is shorter
  bool rolls = false;
  bool operator==(const RollingSlot &) const = default;
};
// Pairs the characters of two texts from their ends, as numbers grow to the left and units keep
// their place; a position rolls where the two differ. Bytes that are not UTF-8 count one each.
std::vector<RollingSlot> rollingSlots(std::string_view from, std::string_view to);

// A rolling position at `progress` (clamped to [0, 1]), counting up: the old character rises
// out by `height` while fading, the new one rises in from `height` below.
struct RollLook {
  double leavingOffset = 0;
  double leavingOpacity = 0;
  double enteringOffset = 0;
  double enteringOpacity = 1;
};
RollLook rollLook(double progress, double height);

} // namespace baylark
