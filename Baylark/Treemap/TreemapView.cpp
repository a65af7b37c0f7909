/*
 * Puts the model's treemap on screen and turns pointer, menu and accessibility input into calls on
 * the model. Model signals reach syncFromModel, which copies hover, selection and darkness into
 * the renderer and, when the layout generation has moved, passes new figures on through
 * showFigures; updatePaintNode later turns the renderer's state into an upload for the scene
 * graph. Input runs the other way: the handlers change only the model, and its signals bring the
 * result back into the picture. The label layer keeps no figures of its own and reads the view's
 * label cells and colours each time it paints.
 */
#include "TreemapView.h"

#include <QAccessible>
#include <QEasingCurve>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QStyleHints>
#include <algorithm>

#include "AppModel.h"
#include "Bytes.h"
#include "Kit/QuickBinding.h"
#include "Kit/QuickPalette.h"
#include "MapFigures.h"
#include "TreemapAccessible.h"
#include "TreemapLabels.h"
#include "TreemapNode.h"

namespace baylark {

namespace {

// The labels come back with a short ease-out once the cells have settled.
constexpr int labelFadeMilliseconds = 180;

// `opacity` multiplies the colour's own alpha: alpha 0.5 at opacity 0.8 is drawn at 0.4.
QColor qColor(Rgba c, float opacity = 1) { return QColor::fromRgbF(c.r, c.g, c.b, c.a * opacity); }

void drawText(QPainter &painter, const QRectF &box, const QString &text, const QFont &font,
              const QColor &color, bool shadow, Qt::Alignment alignment = Qt::AlignLeft,
              bool whole = false) {
  // A narrow cell can leave a box without any room, and then nothing is measured or drawn.
  if (box.width() <= 0 || box.height() <= 0)
    return;
  const QString shown = fittedLabel(text, QFontMetricsF(font), box.width(), whole);
  if (shown.isEmpty())
    return;
  painter.setFont(font);
  const int flags = int(alignment | Qt::AlignTop | Qt::TextSingleLine);
  // The shadow is the same fitted text in translucent black, drawn once per sample at small
  // offsets. It has to come before the coloured pass, or it would darken the letters themselves.
  if (shadow)
    for (const ShadowSample &sample : labelShadowSamples()) {
      painter.setPen(QColor::fromRgbF(0, 0, 0, sample.opacity));
      painter.drawText(box.translated(sample.dx, sample.dy), flags, shown);
    }
  painter.setPen(color);
  painter.drawText(box, flags, shown);
}

QRectF qRect(const LabelBox &b) { return {b.x, b.y, b.width, b.height}; }

} // namespace

// Text that fits returns at once, before the letter test, so a folder named "--" is shown when
// there is room for it. The test applies only to text that had to be cut.
QString fittedLabel(const QString &text, const QFontMetricsF &metrics, double width, bool whole) {
  if (metrics.horizontalAdvance(text) <= width)
    return text;
  if (whole)
    return {};
  const QString shown = metrics.elidedText(text, Qt::ElideRight, width);
  // Qt gives "…" alone (or nothing) when no character fits beside it; a kept dot or dash alone
  // (".…" of ".cache") reads as dots, not as a name.
  if (shown.size() < 2 || !shown.endsWith(QChar(0x2026)))
    return {};
  // The ellipsis is taken off before looking for a letter or digit: "Do…" leaves "Do" and is kept,
  // ".…" leaves "." and is dropped.
  const QStringView kept = QStringView(shown).chopped(1);
  if (std::none_of(kept.begin(), kept.end(), [](QChar c) { return c.isLetterOrNumber(); }))
    return {};
  return shown;
}

TreemapLabelLayer::TreemapLabelLayer(TreemapView *view) : QQuickPaintedItem(view), view_(view) {
  // The layer lies over the whole map, so it must refuse buttons and hover for them to reach the
  // view beneath it. Non-opaque painting leaves its background transparent, so that the cells show
  // through.
  setAcceptedMouseButtons(Qt::NoButton);
  setAcceptHoverEvents(false);
  setOpaquePainting(false);
  setAntialiasing(true);
}

void TreemapLabelLayer::paint(QPainter *painter) {
  const AppModel *model = view_->model();
  if (!model || !model->tree())
    return;
  const ScanTree &tree = *model->tree();
  const bool dark = view_->dark();
  const Rgba primary = dark ? Rgba::white() : Rgba::black();
  const Rgba secondary =
      Palette::textSecondary.resolved(dark ? Appearance::dark : Appearance::light);
  painter->setRenderHint(QPainter::TextAntialiasing);
  const CellColors &colors = view_->cellColors();
  for (const TreemapCell &cell : view_->labelCells()) {
    // The label cells belong to the figures last shown, while a changed tree repaints the labels
    // straight away. A node that is no longer current must be skipped before its name or size is
    // looked up.
    if (!model->isCurrentNode(cell.node))
      continue;
    const LabelLayout layout = labelLayout(cell);
    const QString name = view_->displayName(cell.node);
    const QString size = QString::fromStdString(Bytes::format(tree.size(cell.node)));
    if (layout.isContainer) {
      drawText(*painter, qRect(layout.name), name, systemFont(layout.nameFontSize, QFont::DemiBold),
               qColor(primary, layout.nameOpacity), false);
      if (layout.size) {
        // For a container, layout.size->x is the right edge of the size text. The box reaches one
        // cell width to the left of it, and right alignment puts the text against that edge: x 190
        // in a cell 180 wide gives a box from 10 to 190.
        const QRectF box(layout.size->x - cell.rect.width, layout.size->y, cell.rect.width, 15);
        drawText(*painter, box, size, systemFont(layout.sizeFontSize, QFont::Medium),
                 qColor(secondary), false, Qt::AlignRight, true);
      }
      continue;
    }
    // A cell without an entry in the colour map passes nullopt, which leaves the choice of label
    // colour to leafLabelColor.
    const auto color = colors.find(cell.node);
    const LeafLabelColor look = leafLabelColor(
        color == colors.end() ? std::nullopt : std::optional(color->second), cell.depth, dark);
    drawText(*painter, qRect(layout.name), name, systemFont(layout.nameFontSize, QFont::DemiBold),
             qColor(look.label), look.shadow);
    drawText(*painter, qRect(*layout.size), size, systemFont(layout.sizeFontSize, QFont::Medium),
             qColor(look.label, look.sizeOpacity), look.shadow, Qt::AlignLeft, true);
  }
}

// labels_ must be created before labelFade_, which takes it as its target; the order of the
// members in the class ensures that. Both are children of the view, so Qt's parent ownership
// deletes them.
TreemapView::TreemapView(QQuickItem *parent)
    : QQuickItem(parent), labels_(new TreemapLabelLayer(this)),
      labelFade_(new QPropertyAnimation(labels_, "opacity", this)) {
  setFlag(ItemHasContents);
  setAcceptHoverEvents(true);
  setAcceptedMouseButtons(Qt::LeftButton | Qt::RightButton);
  labelFade_->setDuration(labelFadeMilliseconds);
  labelFade_->setEasingCurve(QEasingCurve::OutCubic);
  labelFade_->setEndValue(1.0);
  // Qt gives the interval in milliseconds and the view keeps seconds: 400 becomes 0.4.
  doubleClickInterval_ = QGuiApplication::styleHints()->mouseDoubleClickInterval() / 1000.0;
  installTreemapAccessibility();
}

// Qt would drop these connections only in the QObject base destructor, when the view's own members
// are already gone. Cutting them here keeps a model signal from running a lambda on a
// half-destroyed view.
TreemapView::~TreemapView() {
  for (const auto &connection : connections_)
    disconnect(connection);
}

void TreemapView::setModel(AppModel *model) {
  if (!rebind(model_, model, connections_))
    return;
  // Forces the next sync to take the layout as new, even if the new model happens to be at the
  // same generation number as the old one.
  generation_ = -1;
  emit modelChanged();
  if (!model)
    return;
  const auto sync = [this] { syncFromModel(); };
  const auto repaintLabels = [this] { labels_->update(); };
  // The flag for an animated layout has its own handler because it governs only the labels:
  // showLabels hides them while it is set and fades them in once it is cleared.
  connections_ = {
      connect(model, &AppModel::hoverChanged, this, sync),
      connect(model, &AppModel::selectionChanged, this,
              [this] {
                // The renderer takes the new selection before assistive technology is told that it
                // changed.
                syncFromModel();
                tellAssistiveTechnology(this, QAccessible::SelectionWithin);
              }),
      connect(model, &AppModel::layoutGenerationChanged, this, sync),
      connect(model, &AppModel::animateNextLayoutChanged, this, [this] { showLabels(true); }),
      connect(model, &AppModel::treeChanged, this, repaintLabels),
  };
  // The size goes to the model first, so that the sync after it reads a model that already knows
  // how large the map is.
  reportGeometry();
  syncFromModel();
}

void TreemapView::setDark(bool dark) {
  if (!assignProperty(this, dark_, dark, &TreemapView::darkChanged))
    return;
  // With an unchanged generation the sync repaints only the cells, so the labels, whose colours
  // also depend on darkness, need their own update.
  syncFromModel();
  labels_->update();
}

// The start of a transition (setCells) and its progress (renderFrame) both take their time from
// here, so they share one clock. Without a model or an executor the time stands at 0.
double TreemapView::now() const {
  if (model_ && model_->env().executor)
    return model_->env().executor->now();
  return 0;
}

void TreemapView::syncFromModel() {
  if (!model_)
    return;
  renderer_.hover = model_->hover();
  renderer_.selection = model_->selection();
  renderer_.dark = dark_;
  // Hover and selection changes also end up here, and they cost only a repaint: the figures are
  // rebuilt just when the generation differs from the one last shown.
  if (generation_ != model_->layoutGeneration()) {
    generation_ = model_->layoutGeneration();
    const bool animate = model_->animateNextLayout();
    std::optional<TreemapRect> origin;
    if (const auto &zoom = model_->zoomOrigin())
      origin = TreemapRect{zoom->x(), zoom->y(), zoom->width(), zoom->height()};
    showFigures(mapFigures(*model_), animate, origin);
    tellAssistiveTechnology(this, QAccessible::ObjectReorder);
  }
  update();
}

void TreemapView::showFigures(MapFigures figures, bool animate, std::optional<TreemapRect> origin) {
  renderer_.setCells(std::move(figures.renderCells), animate, origin, now());
  labelCells_ = std::move(figures.labelCells);
  cellColors_ = std::move(figures.cellColors);
  // Sets the labels' opacity without a fade: 0 while the model still announces an animated layout,
  // since the names would not match cells in motion, otherwise 1.
  showLabels(false);
  labels_->update();
  update();
}

void TreemapView::showLabels(bool animated) {
  const bool hidden = model_ && model_->animateNextLayout();
  // A fade still running would overwrite the opacity set below on its next step, so it is stopped
  // first.
  labelFade_->stop();
  if (hidden || !animated) {
    labels_->setOpacity(hidden ? 0 : 1);
    return;
  }
  // Starting from the present opacity avoids a jump: a fade interrupted at 0.6 goes on from 0.6
  // and not from 0.
  labelFade_->setStartValue(labels_->opacity());
  labelFade_->start();
}

void TreemapView::reportGeometry() {
  // The label layer is not anchored to the view, so its size is set by hand, even while there is
  // no model.
  labels_->setSize(size());
  if (!model_)
    return;
  model_->resizeMap(size());
  // The model gets the size in the view's own coordinates but the place in scene coordinates,
  // which is why a mere move of the view is reported too.
  model_->placeMap(mapRectToScene(QRectF(0, 0, width(), height())));
}

void TreemapView::geometryChange(const QRectF &now, const QRectF &before) {
  QQuickItem::geometryChange(now, before);
  if (now.size() != before.size() || now.topLeft() != before.topLeft())
    reportGeometry();
}

void TreemapView::itemChange(ItemChange change, const ItemChangeData &data) {
  QQuickItem::itemChange(change, data);
  // The change also arrives when the item leaves its window; data.window is null then, and there
  // is no scene to report a place in.
  if (change == ItemSceneChange && data.window)
    reportGeometry();
}

QSGNode *TreemapView::updatePaintNode(QSGNode *old, UpdatePaintNodeData *) {
  const QSGRendererInterface *interface = window() ? window()->rendererInterface() : nullptr;
  drawsCells_ = interface && QSGRendererInterface::isApiRhiBased(interface->graphicsApi());
  if (!drawsCells_) {
    // No GPU pipeline: the map draws no cells; labels and the pointer still work.
    delete old;
    // Once the old node is deleted, returning null tells the scene graph that this item has none;
    // returning `old` would leave it a dangling pointer.
    return nullptr;
  }
  // The cast holds because this function hands out no other type of node.
  auto *node = old ? static_cast<TreemapNode *>(old) : new TreemapNode;
  // Physical pixels across: 400 points at a ratio of 2 make 800.
  const double pixels = width() * window()->effectiveDevicePixelRatio();
  const TreemapFrame frame = renderer_.renderFrame(now(), width(), height(), pixels);
  node->upload(frame);
  // This may run on the render thread, so the next update is queued to the view's own thread. Each
  // animated frame asks for one more, and the chain ends with the first frame that reports no
  // animation.
  if (frame.animating)
    QMetaObject::invokeMethod(
        this, [this] { update(); }, Qt::QueuedConnection);
  return node;
}

QString TreemapView::displayName(int node) const {
  return model_ ? model_->displayName(node) : QString();
}

QString TreemapView::accessibleValue() const {
  if (!model_ || !model_->isCurrentNode(model_->focus()))
    return {};
  return displayName(model_->focus());
}

std::vector<TreemapView::AccessibleCell> TreemapView::accessibilityCells() const {
  std::vector<AccessibleCell> out;
  if (!model_)
    return out;
  for (const TreemapCell &cell : model_->interactiveCells()) {
    out.push_back({cell.node, QRectF(cell.rect.x, cell.rect.y, cell.rect.width, cell.rect.height),
                   model_->itemStatus(cell.node), model_->selection() == cell.node});
  }
  return out;
}

std::vector<AccessibleGroup::Cell> TreemapView::groupCells() const {
  std::vector<Cell> cells;
  for (const AccessibleCell &cell : accessibilityCells())
    cells.push_back({cell.node, cell.rect, cell.label, cell.selected});
  return cells;
}

QStringList TreemapView::accessibilityActionNames() {
  return {QStringLiteral("Zoom In"), QStringLiteral("Add to Collector"),
          QStringLiteral("Move to Trash…"), QStringLiteral("Reveal in Files")};
}

void TreemapView::performAccessibilityDefault(int node) {
  if (model_ && model_->isCurrentNode(node))
    model_->select(node);
}

void TreemapView::performAccessibilityAction(int node, int index) {
  // Must stay in the order of accessibilityActionNames, as the index is all that links a name to
  // its action: index 2 is "Move to Trash…" there and trash here.
  static constexpr MapMenuAction actions[] = {MapMenuAction::zoomIn, MapMenuAction::collect,
                                              MapMenuAction::trash, MapMenuAction::reveal};
  if (index >= 0 && index < int(std::size(actions)))
    perform(actions[index], node);
}

void TreemapView::perform(MapMenuAction action, int node) {
  // A menu or an assistive tool can hold a node from before a rescan, so the node is checked again
  // at the moment of acting.
  if (!model_ || !model_->isCurrentNode(node))
    return;
  switch (action) {
  case MapMenuAction::trash:
    model_->askToTrash(node);
    return;
  case MapMenuAction::collect:
    model_->collect(node);
    return;
  case MapMenuAction::reveal:
    model_->revealInFileViewer(node);
    return;
  case MapMenuAction::zoomIn:
    model_->zoomIn(node);
    return;
  }
}

void TreemapView::handleHover(std::optional<QPointF> point) {
  if (!model_)
    return;
  // Both a point without a node and a pointer that has left (no point) arrive as nullopt, which
  // clears the hover.
  model_->hoverOver(point ? model_->nodeAtPoint(*point) : std::nullopt);
}

void TreemapView::handleTap(QPointF point) {
  // A click where there is no node passes nullopt on, so it is a selection of nothing and not an
  // ignored click.
  if (model_)
    model_->select(model_->nodeAtPoint(point));
}

void TreemapView::handleDoubleTap(QPointF point) {
  if (!model_)
    return;
  if (const auto node = model_->nodeAtPoint(point))
    model_->zoomIn(*node);
}

bool TreemapView::requestContextMenu(QPointF point) {
  if (!model_)
    return false;
  // The target comes from the model; `point` only says where the menu opens. It is stored so that
  // a later choice acts on the node the menu was built for, even if the hover has moved. The
  // qualifier is needed because the member menuTarget hides the free function.
  menuTarget_ = baylark::menuTarget(*model_);
  menu_ = contextMenuItems(*model_, menuTarget_);
  if (menu_.empty())
    return false;
  emit contextMenuRequested(point);
  return true;
}

QStringList TreemapView::menuTitles() const {
  QStringList titles;
  for (const MapMenuItem &item : menu_)
    titles << item.title;
  return titles;
}

QVariantList TreemapView::menuItems() const {
  QVariantList items;
  for (const MapMenuItem &item : menu_)
    items.push_back(
        QVariantMap{{"title", item.title}, {"enabled", item.enabled}, {"tooltip", item.tooltip}});
  return items;
}

void TreemapView::triggerMenuItem(int index) {
  // The index comes from QML, so range and enabled state are checked here as well and do not rest
  // on how the menu was drawn.
  if (!menuTarget_ || index < 0 || index >= int(menu_.size()) || !menu_[index].enabled)
    return;
  perform(menu_[index].action, *menuTarget_);
}

void TreemapView::hoverMoveEvent(QHoverEvent *event) { handleHover(event->position()); }

void TreemapView::hoverLeaveEvent(QHoverEvent *) { handleHover(std::nullopt); }

void TreemapView::mousePressEvent(QMouseEvent *event) {
  // Accepting the press makes Qt send the matching release to this item. The left button does
  // nothing more here; its click is settled on release.
  event->accept();
  if (event->button() == Qt::RightButton) {
    // The pointer is over this point: what it hovers is the menu's target.
    handleHover(event->position());
    requestContextMenu(event->position());
  }
}

void TreemapView::mouseReleaseEvent(QMouseEvent *event) {
  // Qt sends a double click as press, release, double-click, release, so a release alone does not
  // yet make a single click. handleTap is therefore passed as a callback, together with the
  // interval to wait.
  taps_.release(this, event, model_ ? delayedJobs(model_->env().executor.get()) : nullptr,
                doubleClickInterval_, [this](QPointF point) { handleTap(point); });
}

void TreemapView::mouseDoubleClickEvent(QMouseEvent *event) {
  if (taps_.doubleClick(event))
    handleDoubleTap(event->position());
}

} // namespace baylark
