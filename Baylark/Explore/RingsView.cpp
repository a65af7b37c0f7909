/*
 * Paints the explore rings and passes pointer and assistive input on to the model. Model signals,
 * resizes and property setters only ask for a redraw; paint() then brings the scene cache up to
 * date, gathers a RingsFrame and hands both to paintRings. Hit tests use the same cache and
 * layout() but the arcs' final angles, so a click during the unfold picks the arc that will end up
 * there. Painting and hit testing work in the area inside the inset, while events and the QML
 * frames use the view's own coordinates. Hover, selection and focus live in the model, whose
 * signals bring each change back here.
 */
#include "RingsView.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPolygonF>
#include <QStyleHints>
#include <QVariantAnimation>
#include <cmath>

#include "Bytes.h"
#include "Kit/ButtonStyles.h"
#include "Kit/PathDisplay.h"
#include "Kit/QuickBinding.h"
#include "Kit/QuickPalette.h"

namespace baylark {

namespace {

// Starting sizes of the two centre texts; drawCentred shrinks them when the hole is too narrow.
constexpr double captionSize = 10;
constexpr double centreSizeSize = 22;

// The outline of one arc as a polygon: the outer edge clockwise, across, the inner edge back,
// each edge in chords of at most 4 points (a hair's breadth from the true circle; cheaper to
// fill than curves). `seam` points are taken off every edge, which draws the seam between arcs
// without stroking each one.
QPolygonF arcOutline(const RingsLayout &layout, const ArcShape &shape, double seam) {
  // The gap is an angle but the seam is a length, so the seam is divided by each edge's radius.
  // Half a point is 0.005 radians at radius 100 and 0.01 at radius 50, which keeps the seam
  // equally wide along the whole side of the arc.
  const double from = shape.a0 + shape.gap, to = shape.a1 - shape.gap;
  const double outer = shape.outer - seam, inner = shape.inner + seam;
  const double outerFrom = from + seam / outer, outerTo = to - seam / outer;
  const double innerFrom = from + seam / inner, innerTo = to - seam / inner;
  QPolygonF outline;
  // An arc too thin or too narrow for its seam gives an empty polygon, which draws nothing. The
  // negated comparisons also catch the NaN that a zero inner radius with a zero seam produces.
  if (!(outer > inner) || !(outerTo > outerFrom) || !(innerTo > innerFrom))
    return outline;
  const auto edge = [&](double radius, double start, double end) {
    // A sweep of 0.5 at radius 100 is 50 points long, so it gets 13 chords and 14 points. The
    // inner edge runs backward, hence the absolute value, and at least one chord keeps both ends
    // of a tiny arc.
    const int chords = std::max(1, int(std::ceil(std::abs(end - start) * radius / 4)));
    for (int k = 0; k <= chords; ++k) {
      const double angle = start + (end - start) * k / chords;
      outline << QPointF(layout.cx + radius * std::cos(angle),
                         layout.cy + radius * std::sin(angle));
    }
  };
  // The second edge must run against the first, or the sides joining them would cross. Drawing the
  // polygon closes the last side.
  edge(outer, outerFrom, outerTo);
  edge(inner, innerTo, innerFrom);
  return outline;
}

// Shrinks the text first and cuts it only if it is still too wide. Eliding in the middle keeps
// both the start and the end of a name.
void drawCentred(QPainter &painter, QPointF centre, double width, const QString &text, QFont font,
                 const QColor &color) {
  if (width <= 0 || text.isEmpty())
    return;
  // The advance is measured at the starting size, before the font changes. Converting to int
  // rounds the fitted size down, so 13.7 becomes 13.
  font.setPixelSize(
      int(fittedFontSize(font.pixelSize(), QFontMetricsF(font).horizontalAdvance(text), width)));
  const QFontMetricsF metrics(font);
  const QString shown = metrics.elidedText(text, Qt::ElideMiddle, width);
  painter.setFont(font);
  painter.setPen(color);
  // The box takes its height from the shrunk font, so the text stays centred on the given point at
  // any size.
  const QRectF box(centre.x() - width / 2, centre.y() - metrics.height() / 2, width,
                   metrics.height());
  painter.drawText(box, int(Qt::AlignCenter | Qt::TextSingleLine), shown);
}

} // namespace

// Expects a painter already moved to the area's origin, since the layout's centre is relative to
// it. Later steps paint over earlier ones: ground, arcs, then the disc and its texts.
void paintRings(QPainter &painter, const RingsScene &scene, const RingsFrame &frame) {
  const RingsLayout &layout = frame.layout;
  const auto resolved = [&](const DynamicColor &color) {
    return toQColor(color.resolved(frame.appearance));
  };
  painter.setRenderHint(QPainter::Antialiasing);
  if (layout.thickness > 0) {
    // The seams, 1 point of the ground colour around every arc: the ground under each run of
    // touching arcs (half a point wider), and each arc filled half a point inside its outline.
    // Two fills per run and one per arc cost far less than a stroke per arc.
    const auto &arcs = scene.arcs();
    painter.setPen(Qt::NoPen);
    // Between two touching arcs their half-point insets add up to 1 point of ground. At a run's
    // rim the arc's inset and the run's widening add up to the same.
    painter.setBrush(resolved(Palette::canvasBottom));
    for (const RingArc &run : scene.runs())
      if (const auto shape = arcShape(run, frame.eased, layout))
        painter.drawPolygon(arcOutline(layout, *shape, -0.5));
    // Counted by index because tints() runs parallel to arcs().
    for (size_t i = 0; i < arcs.size(); ++i) {
      const auto shape = arcShape(arcs[i], frame.eased, layout);
      // An arc has no shape until the unfold reaches its ring.
      if (!shape)
        continue;
      // An empty hover or selection equals no node, so neither needs a check of its own.
      const Rgb fill =
          arcColor(scene.tints()[i], arcs[i].depth, frame.hover == arcs[i].node, frame.appearance);
      painter.setBrush(toQColor(Rgba::opaque(fill)));
      painter.drawPolygon(arcOutline(layout, *shape, 0.5));
      if (frame.selection == arcs[i].node) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(resolved(primaryLabel), 2.5));
        painter.drawPolygon(arcOutline(layout, *shape, 0));
        // Without this the next arc's fill would be stroked too. The brush needs no reset, as each
        // arc sets its own.
        painter.setPen(Qt::NoPen);
      }
    }
  }
  // The disc stops 4 points short of the innermost ring. A hole of 60 gives a disc of radius 56
  // and 112 points for the texts; a hole of 4 or less gives neither, because drawCentred returns
  // at width 0.
  const double disc = layout.hole - 4;
  if (disc > 0) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(resolved(Palette::panel(1)));
    painter.drawEllipse(QPointF(layout.cx, layout.cy), disc, disc);
  }
  const double textWidth = std::max(2 * disc, 0.0);
  drawCentred(painter, {layout.cx, layout.cy - 6}, textWidth, frame.sizeText,
              systemFont(centreSizeSize, QFont::Bold), resolved(primaryLabel));
  drawCentred(painter, {layout.cx, layout.cy + 16}, textWidth, frame.nameText,
              systemFont(captionSize, QFont::Normal), resolved(Palette::textSecondary));
}

RingsView::RingsView(QQuickItem *parent)
    : QQuickPaintedItem(parent), unfold_(new QVariantAnimation(this)) {
  setAcceptHoverEvents(true);
  setAcceptedMouseButtons(Qt::LeftButton);
  setAntialiasing(true);
  // Qt reports milliseconds; this class keeps seconds.
  doubleClickInterval_ = QGuiApplication::styleHints()->mouseDoubleClickInterval() / 1000.0;
  // The animated value itself is not read: it only makes the animation tick, and eased() works
  // from the elapsed time.
  unfold_->setStartValue(0.0);
  unfold_->setEndValue(1.0);
  // Each tick is one display frame while the unfold runs; none once it has ended.
  connect(unfold_, &QVariantAnimation::valueChanged, this, [this] {
    ++unfoldFrames_;
    update();
  });
  // By now the animation has stopped and eased() returns 1, so this last redraw shows the final
  // rings.
  connect(unfold_, &QVariantAnimation::finished, this, [this] { update(); });
  installGroupAccessibility(staticMetaObject);
}

// The handlers use members such as scene_. QObject would cut the connections only in its own
// destructor, after those members are gone.
RingsView::~RingsView() {
  for (const auto &connection : connections_)
    disconnect(connection);
}

void RingsView::setPresenter(ExplorePresenter *presenter) {
  if (assignProperty(this, presenter_, presenter, &RingsView::presenterChanged))
    setModel(presenter ? presenter->appModel() : nullptr);
}

// Also reached with null, when the presenter goes away. A model that replaces an earlier one after
// the first showing is drawn without an unfold, because shown_ stays true.
void RingsView::setModel(AppModel *model) {
  if (!rebind(model_, model, connections_))
    return;
  scene_.invalidate();
  update();
  if (!model)
    return;
  showFirstTime();
  // Enough for a new categorizer too: the scene compares it at the next paint and computes the
  // tints again.
  const auto redraw = [this] { update(); };
  connections_ = {
      connect(model, &AppModel::treeChanged, this,
              [this] {
                // A removal changes the tree in place: its arcs are computed again.
                scene_.invalidate();
                update();
                tellAssistiveTechnology(this, QAccessible::ObjectReorder);
              }),
      connect(model, &AppModel::categorizerChanged, this, redraw),
      connect(model, &AppModel::hoverChanged, this, redraw),
      connect(model, &AppModel::selectionChanged, this,
              [this] {
                update();
                tellAssistiveTechnology(this, QAccessible::SelectionWithin);
              }),
      connect(model, &AppModel::focusChanged, this,
              [this] {
                restartUnfold();
                tellAssistiveTechnology(this, QAccessible::ObjectReorder);
              }),
  };
}

void RingsView::setDark(bool dark) {
  if (assignProperty(this, dark_, dark, &RingsView::darkChanged))
    update();
}

// Turning the setting off does not replay the unfold; it counts from the next restart.
void RingsView::setReduceMotion(bool reduce) {
  if (!assignProperty(this, reduceMotion_, reduce, &RingsView::reduceMotionChanged))
    return;
  if (reduce)
    unfold_->stop();
  // Stopping an animation before its end emits no finished signal, so the redraw has to be asked
  // for here.
  update();
}

void RingsView::setUnfoldDuration(double seconds) {
  assignProperty(this, unfoldDuration_, seconds, &RingsView::unfoldDurationChanged);
}

void RingsView::restartUnfold() {
  // Starting an animation that already runs does nothing, so a focus change in mid-unfold must
  // stop it first.
  unfold_->stop();
  if (!reduceMotion_) {
    // With the defaults this is 0.65 + 0.1 seconds, or 750 ms. The tail leaves room for frames
    // after the rings have reached their final angles.
    unfold_->setDuration(
        std::max(0, int(std::lround((unfoldDuration_ + RingsTuning::unfoldTail) * 1000))));
    unfold_->start();
  }
  update();
}

bool RingsView::isUnfolding() const { return unfold_->state() == QAbstractAnimation::Running; }

// Anything but a running unfold counts as complete, which covers reduced motion and the time after
// the end.
double RingsView::eased() const {
  if (!isUnfolding())
    return 1;
  return unfoldEased(unfold_->currentTime() / 1000.0, unfoldDuration_, reduceMotion_);
}

// The result is relative to the area inside the inset, so callers giving out view coordinates add
// the inset back. A view 800 points wide has an area of 784.
RingsLayout RingsView::layout() const {
  return ringsLayout(width() - 2 * RingsTuning::inset, height() - 2 * RingsTuning::inset,
                     trailingInset_);
}

void RingsView::setTrailingInset(double inset) {
  if (!assignProperty(this, trailingInset_, inset, &RingsView::trailingInsetChanged))
    return;
  // The largestFrame and holeFrame properties notify through this signal, so QML would keep their
  // old values without it.
  emit layoutChanged();
  update();
}

// Has to run before scene_ is read: paint() calls it directly, other readers go through scene().
void RingsView::syncScene() {
  if (!model_) {
    scene_.update(nullptr, 0, nullptr);
    return;
  }
  scene_.update(model_->tree(), model_->focus(), model_->categorizer());
}

const RingsScene &RingsView::scene() {
  syncScene();
  return scene_;
}

QRectF RingsView::largestFrameRect() const {
  const double areaWidth = width() - 2 * RingsTuning::inset - std::max(trailingInset_, 0.0);
  const LargestFrame frame = largestFrame(layout(), areaWidth);
  // Both insets come off the height, so the list ends one inset above the bottom. At height 600
  // with y 30 it starts at 38, is 554 high and ends at 592.
  return QRectF(frame.x + RingsTuning::inset, frame.y + RingsTuning::inset, frame.width,
                std::max(height() - frame.y - 2 * RingsTuning::inset, 0.0));
}

QRectF RingsView::holeFrameRect() const {
  const RingsLayout rings = layout();
  return QRectF(rings.cx - rings.hole + RingsTuning::inset,
                rings.cy - rings.hole + RingsTuning::inset, 2 * rings.hole, 2 * rings.hole);
}

QPointF RingsView::areaPoint(QPointF point) const {
  return point - QPointF(RingsTuning::inset, RingsTuning::inset);
}

// The focus is checked against the current tree before its size and name are looked up by index.
void RingsView::paint(QPainter *painter) {
  if (!model_ || !model_->tree() || !model_->isCurrentNode(model_->focus()))
    return;
  syncScene();
  const int focus = model_->focus();
  RingsFrame frame;
  frame.layout = layout();
  frame.eased = eased();
  frame.hover = model_->hover();
  frame.selection = model_->selection();
  frame.appearance = dark_ ? Appearance::dark : Appearance::light;
  frame.sizeText = QString::fromStdString(Bytes::format(model_->tree()->size(focus)));
  frame.nameText = QString::fromStdString(singleLine(model_->displayName(focus).toStdString()));
  // The same shift that areaPoint undoes for the pointer; the two must agree, or clicks would miss
  // the arcs drawn.
  painter->translate(RingsTuning::inset, RingsTuning::inset);
  paintRings(*painter, scene_, frame);
}

void RingsView::handleHover(std::optional<QPointF> point) {
  if (!model_)
    return;
  if (!point) {
    model_->hoverOver(std::nullopt);
    return;
  }
  const QPointF at = areaPoint(*point);
  // Over the hole or outside the arcs this passes an empty value, just as leaving the view does.
  model_->hoverOver(arcAt(scene().arcs(), layout(), at.x(), at.y()));
}

void RingsView::handleTap(QPointF point) {
  if (!model_ || !model_->tree())
    return;
  const QPointF at = areaPoint(point);
  const RingsLayout rings = layout();
  // Tested before the arcs: arcAt finds nothing in the hole, so a tap there would otherwise reach
  // select() with an empty value instead of zooming out.
  if (inHole(rings, at.x(), at.y())) {
    model_->zoomOut();
    return;
  }
  model_->select(arcAt(scene().arcs(), rings, at.x(), at.y()));
}

void RingsView::handleDoubleTap(QPointF point) {
  if (!model_)
    return;
  const QPointF at = areaPoint(point);
  if (const auto node = arcAt(scene().arcs(), layout(), at.x(), at.y()))
    model_->zoomIn(*node);
}

QString RingsView::groupName() const { return QStringLiteral("Rings"); }

QString RingsView::groupValue() const {
  if (!model_ || !model_->tree() || !model_->isCurrentNode(model_->focus()))
    return {};
  const int focus = model_->focus();
  return QString::fromStdString(
      ringsAccessibleValue(model_->displayName(focus).toStdString(), model_->tree()->size(focus)));
}

std::vector<AccessibleGroup::Cell> RingsView::groupCells() const {
  std::vector<Cell> cells;
  // The interface makes this method const, but reading the scene may refresh its cache.
  auto *self = const_cast<RingsView *>(this);
  const RingsLayout rings = layout();
  for (const RingArc &arc : self->scene().arcs()) {
    // Only the innermost ring is listed; deeper items come within reach by zooming in.
    if (arc.depth != 1)
      continue;
    // The arc's box: its corners and the circle's extremes that it passes.
    QRectF box;
    const auto extend = [&](double angle, double radius) {
      const QPointF p(rings.cx + radius * std::cos(angle) + RingsTuning::inset,
                      rings.cy + radius * std::sin(angle) + RingsTuning::inset);
      box = box.isNull() ? QRectF(p, QSizeF(0, 0)) : box.united(QRectF(p, QSizeF(0, 0)));
    };
    const double inner = rings.hole, outer = rings.hole + rings.thickness;
    for (double angle : {arc.start, arc.end})
      for (double radius : {inner, outer})
        extend(angle, radius);
    for (double quarter = -M_PI / 2; quarter <= 3 * M_PI / 2; quarter += M_PI / 2)
      if (arc.start < quarter && quarter < arc.end)
        extend(quarter, outer);
    cells.push_back({arc.node, box, model_->itemStatus(arc.node), model_->selection() == arc.node});
  }
  return cells;
}

// The node comes from a cell listed earlier and the tree may have changed since, so it is checked
// first.
void RingsView::pressCell(int node) {
  if (model_ && model_->isCurrentNode(node))
    model_->select(node);
}

QStringList RingsView::cellActionNames() const { return {QStringLiteral("Zoom In")}; }

// The index is a position in cellActionNames(), so the two must change together.
void RingsView::performCellAction(int node, int index) {
  if (index == 0 && model_ && model_->isCurrentNode(node))
    model_->zoomIn(node);
}

QStringList RingsView::groupActionNames() const { return {QStringLiteral("Zoom Out")}; }

void RingsView::performGroupAction(int index) {
  if (index == 0 && model_)
    model_->zoomOut();
}

void RingsView::geometryChange(const QRectF &now, const QRectF &before) {
  QQuickPaintedItem::geometryChange(now, before);
  // A move without a resize leaves the layout as it was, since it depends on the size and the
  // trailing inset.
  if (now.size() != before.size()) {
    emit layoutChanged();
    update();
  }
  showFirstTime();
}

void RingsView::itemChange(ItemChange change, const ItemChangeData &data) {
  QQuickPaintedItem::itemChange(change, data);
  if (change == ItemSceneChange || change == ItemVisibleHasChanged)
    showFirstTime();
}

// Called whenever one of these conditions may have become true, because they can be met in any
// order. The call that finds all of them met plays the unfold, and shown_ stops later ones.
void RingsView::showFirstTime() {
  // The unfold plays when the view is first shown: in a window, visible, with a size and a model.
  if (shown_ || !window() || !isVisible() || width() <= 0 || height() <= 0 || !model_)
    return;
  shown_ = true;
  restartUnfold();
}

void RingsView::hoverMoveEvent(QHoverEvent *event) { handleHover(event->position()); }

void RingsView::hoverLeaveEvent(QHoverEvent *) { handleHover(std::nullopt); }

// Qt Quick sends the release only to an item that accepted the press.
void RingsView::mousePressEvent(QMouseEvent *event) { event->accept(); }

// The tap is handed over as a callback rather than run here, so that it can wait for a possible
// second click.
void RingsView::mouseReleaseEvent(QMouseEvent *event) {
  taps_.release(this, event, model_ ? delayedJobs(model_->env().executor.get()) : nullptr,
                doubleClickInterval_, [this](QPointF point) { handleTap(point); });
}

void RingsView::mouseDoubleClickEvent(QMouseEvent *event) {
  if (taps_.doubleClick(event))
    handleDoubleTap(event->position());
}

} // namespace baylark
