/*
 * Turns one stored entry into the texts, colours and flat number lists that QML binds to. Nothing
 * derived is cached: the getters work from the entry, the family and the dark flag on each read,
 * so a setter only stores its value and changed() makes the bindings read again. The figures and
 * wording come from the free functions of StorageWidgetFigures.h; what is added here is the
 * conversion to Qt types and the fallback for an entry without a snapshot.
 */
#include "StorageWidgetModel.h"

#include "Bytes.h"
#include "Kit/QtText.h"
#include "Kit/QuickBinding.h"

namespace baylark::widget {
StorageWidgetModel::StorageWidgetModel(Family family, QObject *parent)
    : QObject(parent), family_(family) {}

// Emits even when the new entry equals the old one, so a reload makes the bindings read again.
void StorageWidgetModel::setEntry(const StorageEntry &entry) {
  entry_ = entry;
  emit changed();
}

void StorageWidgetModel::setDark(bool dark) {
  assignProperty(this, dark_, dark, &StorageWidgetModel::changed);
}

bool StorageWidgetModel::growerFits(double fullWidth, double availableWidth) const {
  return growerFullFormFits(fullWidth, availableWidth);
}

void StorageWidgetModel::activate() { emit activated(); }

// The switch has no default, so a compiler can warn when a Layout value is added; emptyWide leaves
// it for the final return, which also gives the function a result on every path.
StorageWidgetModel::Shown StorageWidgetModel::layout() const {
  switch (layoutFor(family_, entry_.snapshot.has_value())) {
  case Layout::small:
    return Shown::Small;
  case Layout::medium:
    return Shown::Medium;
  case Layout::emptyNarrow:
    return Shown::EmptyNarrow;
  case Layout::emptyWide:
    break;
  }
  return Shown::EmptyWide;
}

// The widget:: prefix is required: inside the class the member of the same name hides the free
// function.
double StorageWidgetModel::usedFraction() const {
  return entry_.snapshot ? widget::usedFraction(*entry_.snapshot) : 0;
}

// Without a snapshot this is the text for a share of 0, not an empty string as in freeText().
QString StorageWidgetModel::percentText() const { return q(widget::percentText(usedFraction())); }

QString StorageWidgetModel::freeText() const {
  return entry_.snapshot ? q(Bytes::format(entry_.snapshot->free)) : QString();
}

QString StorageWidgetModel::trendText() const {
  return entry_.snapshot ? q(trendLabel(entry_.snapshot->daysUntilFull).text) : QString();
}

QString StorageWidgetModel::trendSymbol() const {
  return entry_.snapshot ? q(trendLabel(entry_.snapshot->daysUntilFull).symbol) : QString();
}

QColor StorageWidgetModel::trendColor() const {
  const bool amber = entry_.snapshot && trendLabel(entry_.snapshot->daysUntilFull).amber;
  return color(amber ? WidgetPalette::amber(dark_) : WidgetPalette::neutral(dark_));
}

bool StorageWidgetModel::reclaimableShown() const {
  return entry_.snapshot && showsReclaimable(*entry_.snapshot);
}

// Dereferencing reclaimable relies on showsReclaimable() holding only when the value is set.
QString StorageWidgetModel::reclaimableText() const {
  return reclaimableShown() ? q(Bytes::format(*entry_.snapshot->reclaimable)) : QString();
}

bool StorageWidgetModel::growerShown() const {
  return entry_.snapshot && showsTopGrower(*entry_.snapshot);
}

// The same condition guards the three grower getters, so topGrower is dereferenced only after
// showsTopGrower() has accepted the snapshot.
QString StorageWidgetModel::growerName() const {
  return growerShown() ? q(entry_.snapshot->topGrower->name) : QString();
}

QString StorageWidgetModel::growerWeekText() const {
  return growerShown() ? q(widget::growerWeekText(Bytes::format(entry_.snapshot->topGrower->bytes)))
                       : QString();
}

QString StorageWidgetModel::growerShortText() const {
  return growerShown()
             ? q(widget::growerShortText(Bytes::format(entry_.snapshot->topGrower->bytes)))
             : QString();
}

// sparklinePlot() takes the history by value, so it works on a copy and the entry keeps its own
// order. The points and the segments each compute the plot anew from the same entry.
std::optional<SparklinePlot> StorageWidgetModel::sparkline() const {
  return entry_.snapshot ? sparklinePlot(entry_.snapshot->history) : std::nullopt;
}

QVariantList StorageWidgetModel::sparkPoints() const {
  QVariantList flat;
  if (const auto plot = sparkline())
    for (const PlotPoint &p : plot->points)
      flat << p.x << p.y;
  return flat;
}

// Six numbers per segment and no start point, because a segment starts where the one before it
// ended and the first starts at the first point. Three points thus give 6 numbers in sparkPoints()
// and 2 × 6 = 12 here.
QVariantList StorageWidgetModel::sparkSegments() const {
  QVariantList flat;
  if (const auto plot = sparkline())
    for (const SparklineSegment &s : plot->segments)
      flat << s.control1.x << s.control1.y << s.control2.x << s.control2.y << s.end.x << s.end.y;
  return flat;
}

QColor StorageWidgetModel::blue() const { return color(WidgetPalette::blue); }
QColor StorageWidgetModel::violet() const { return color(WidgetPalette::violet); }
QColor StorageWidgetModel::green() const { return color(WidgetPalette::green(dark_)); }
QColor StorageWidgetModel::amber() const { return color(WidgetPalette::amber(dark_)); }

// The desktop's usual label colours and widget surface.
QColor StorageWidgetModel::primary() const {
  return dark_ ? QColor::fromRgbF(1, 1, 1, 0.92f) : QColor::fromRgbF(0, 0, 0, 0.88f);
}
QColor StorageWidgetModel::secondary() const {
  return dark_ ? QColor::fromRgbF(0.92f, 0.92f, 0.96f, 0.6f)
               : QColor::fromRgbF(0.24f, 0.24f, 0.26f, 0.6f);
}
QColor StorageWidgetModel::background() const {
  return dark_ ? color({0.11, 0.11, 0.118}) : color({1, 1, 1});
}
QColor StorageWidgetModel::backgroundTint() const {
  return color(WidgetPalette::violet, dark_ ? 0.10 : 0.06);
}

QColor StorageWidgetModel::color(const Rgb &rgb, double opacity) {
  return QColor::fromRgbF(static_cast<float>(rgb.red), static_cast<float>(rgb.green),
                          static_cast<float>(rgb.blue), static_cast<float>(opacity));
}

} // namespace baylark::widget
