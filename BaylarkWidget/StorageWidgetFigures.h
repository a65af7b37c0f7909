#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Kit/MonotoneCurve.h"
#include "StorageSnapshot.h"

namespace baylark::widget {

// Every figure the widget's views draw, computed here so the QML only binds.

struct Rgb {
  double red = 0, green = 0, blue = 0;
  bool operator==(const Rgb &) const = default;
};

namespace WidgetPalette {
// The brand's hues: the application's.
extern const Rgb blue;
extern const Rgb violet;
extern const Rgb pink;
extern const Rgb orange;
extern const std::array<Rgb, 4> ringColors;
Rgb green(bool dark);
Rgb amber(bool dark);
Rgb neutral(bool dark);
Rgb track(bool dark);
} // namespace WidgetPalette

enum class Family { small, medium };
enum class Layout { small, medium, emptyNarrow, emptyWide };
// The layout an entry gets: the empty state without a snapshot, wide in the medium family.
Layout layoutFor(Family family, bool hasSnapshot);

// Share of the volume in use: 0 for a total of 0 or free at or above total.
double usedFraction(const StorageSnapshot &snapshot);
// "88%": whole percent, rounded half up.
std::string percentText(double fraction);

// The ring for an offered width and height, in the offered space's coordinates. Angles are
// degrees clockwise from the x axis (screen coordinates), so −90 is the top.
struct RingGeometry {
  double side = 0;   // of the square the ring is drawn in
  double radius = 0; // of the stroke's centre line
  double shown = 0;  // the share of a turn drawn: at least a sliver, at most a turn
  double startAngle = -90;
  double endAngle = -90;
  double endShadowOpacity = 0;
  double centerX = 0, centerY = 0;
  double endDotX = 0, endDotY = 0; // centre of the end dot
};
RingGeometry usageRing(double fraction, double lineWidth, double width, double height);

// The chart's y scale; nothing below two points.
struct YDomain {
  double lower = 0, upper = 0;
  bool operator==(const YDomain &) const = default;
};
std::optional<YDomain> sparklineDomain(const std::vector<StorageSnapshot::Point> &history);

// The sparkline in unit coordinates (x 0..1 left to right by date, y 0..1 top to bottom), as the
// kit's monotone curve: segment i runs from points[i] to points[i+1] with its two control
// points, so the line never leaves the range of its neighbouring samples.
using PlotPoint = CurvePoint;
using SparklineSegment = CurveSegment;
struct SparklinePlot {
  std::vector<PlotPoint> points; // oldest first; the last is the newest sample's mark
  std::vector<SparklineSegment> segments;
  YDomain domain;
};
// Nothing below two points: the view draws nothing.
std::optional<SparklinePlot> sparklinePlot(std::vector<StorageSnapshot::Point> history);

struct TrendText {
  std::string text;
  std::string symbol;
  bool amber = false; // else the neutral colour
  bool operator==(const TrendText &) const = default;
};
inline constexpr int64_t trendWarningDays = 60;
TrendText trendLabel(std::optional<int64_t> daysUntilFull);

// The medium family's detail rows.
bool showsReclaimable(const StorageSnapshot &snapshot);
bool showsTopGrower(const StorageSnapshot &snapshot);
// "+12.6 GB this week" beside the name, or "+12.6 GB" in the short form.
std::string growerWeekText(const std::string &bytesText);
std::string growerShortText(const std::string &bytesText);
// The full form is kept only when it fits whole.
bool growerFullFormFits(double fullWidth, double availableWidth);

} // namespace baylark::widget
