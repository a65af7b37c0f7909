/*
 * Presents the AppModel to QML and hands user actions back to it. Getters work out their answer
 * from the model at each call, mostly through free functions that know nothing of Qt signals, so
 * nothing here can go stale between calls. The constructor groups the model's change signals into
 * a few presenter signals, which tell QML what to read again and refresh the row lists. The model
 * is held by a QPointer that turns null when the model is destroyed, which is why getters and
 * actions test it first. Node numbers coming from QML may belong to an earlier tree and are
 * checked before the tree is indexed with them.
 */
#include "ExplorePresenter.h"

#include <QColor>
#include <QLocale>

#include "Bytes.h"
#include "ExploreKeys.h"
#include "HeaderFigures.h"
#include "InspectorFigures.h"
#include "Kit/PathDisplay.h"
#include "Kit/QtText.h"
#include "Kit/Wording.h"
#include "RingsFigures.h"
#include "ScanningFigures.h"

namespace baylark {

namespace {

// Phases other than scanning and analyzing fold into other, so a new kind of phase lands there
// without a compiler warning.
ScanStage stageOf(const Phase &phase) {
  switch (phase.kind()) {
  case Phase::Kind::scanning:
    return ScanStage::scanning;
  case Phase::Kind::analyzing:
    return ScanStage::analyzing;
  default:
    return ScanStage::other;
  }
}

// The keys are what QML reads from each control of the inspector map; renaming one here breaks its
// bindings without a compile error.
QVariantMap controlMap(const InspectorControl &control) {
  return {{"label", q(control.label)},
          {"symbol", q(control.symbol)},
          {"disabled", control.disabled},
          {"tooltip", q(control.tooltip)}};
}

// Return and the keypad's Enter are separate Qt keys but mean the same here. Unlisted keys become
// other, which exploreKeyAction reports as not handled.
ExploreKey keyOf(int key) {
  switch (key) {
  case Qt::Key_Escape:
    return ExploreKey::escape;
  case Qt::Key_Space:
    return ExploreKey::space;
  case Qt::Key_Return:
  case Qt::Key_Enter:
    return ExploreKey::enter;
  case Qt::Key_Left:
    return ExploreKey::left;
  case Qt::Key_Right:
    return ExploreKey::right;
  case Qt::Key_Up:
    return ExploreKey::up;
  case Qt::Key_Down:
    return ExploreKey::down;
  case Qt::Key_PageUp:
    return ExploreKey::pageUp;
  case Qt::Key_PageDown:
    return ExploreKey::pageDown;
  case Qt::Key_Home:
    return ExploreKey::home;
  case Qt::Key_End:
    return ExploreKey::end;
  default:
    return ExploreKey::other;
  }
}

} // namespace

// The role names given to each list model match the keys of the maps built by segments(), crumbs()
// and largestRows(), so change both together. Qt calls slots in the order they were connected;
// connecting the refreshes here, before QML can bind, means the rows are refreshed before QML
// hears the same signal. Each loop's signals must share one signature, or the list of member
// pointers does not compile.
ExplorePresenter::ExplorePresenter(AppModel &model, QObject *parent)
    : QObject(parent), model_(&model),
      // Told apart by position: the free space has no category of its own.
      segmentRows_({"category", "isFree", "title", "tooltip", "bytes"}, QByteArray(),
                   [this] { return segments(); }),
      crumbRows_({"node", "title", "focused"}, "node", [this] { return crumbs(); }),
      largestRows_({"node", "name", "size", "symbol", "category", "share"}, "node",
                   [this] { return largestRows(); }) {
  for (auto signal : {&AppModel::phaseChanged, &AppModel::targetChanged})
    connect(model_, signal, this, &ExplorePresenter::scanningChanged);
  // These cover what title, summary, volume line, segments, crumbs and view mode read. A getter
  // notified by headerChanged that starts to read other model state needs that state's signal
  // added here.
  for (auto signal :
       {&AppModel::treeChanged, &AppModel::focusChanged, &AppModel::focusTotalsChanged,
        &AppModel::volumeChanged, &AppModel::targetChanged, &AppModel::viewModeChanged})
    connect(model_, signal, this, &ExplorePresenter::headerChanged);
  for (auto signal :
       {&AppModel::treeChanged, &AppModel::selectionChanged, &AppModel::categorizerChanged,
        &AppModel::collectorChanged, &AppModel::matchesChanged})
    connect(model_, signal, this, &ExplorePresenter::inspectorChanged);
  for (auto signal :
       {&AppModel::treeChanged, &AppModel::focusChanged, &AppModel::categorizerChanged})
    connect(model_, signal, this, &ExplorePresenter::largestChanged);
  // The cell's rectangle changes when another node is selected and also when the map is laid out
  // again under the same selection.
  for (auto signal : {&AppModel::selectionChanged, &AppModel::cellsChanged})
    connect(model_, signal, this, &ExplorePresenter::selectedCellChanged);
  // These are the five pieces of state undrawnOf() reads; a missing one would leave an outdated
  // note on screen.
  for (auto signal : {&AppModel::treeChanged, &AppModel::focusChanged, &AppModel::cellsChanged,
                      &AppModel::mapSizeChanged, &AppModel::viewModeChanged})
    connect(model_, signal, this, &ExplorePresenter::undrawnChanged);
  // The list models follow the figures they repeat.
  connect(this, &ExplorePresenter::headerChanged, &segmentRows_, &RowListModel::refresh);
  connect(this, &ExplorePresenter::headerChanged, &crumbRows_, &RowListModel::refresh);
  connect(this, &ExplorePresenter::largestChanged, &largestRows_, &RowListModel::refresh);
}

bool ExplorePresenter::isScanning() const {
  return model_ && stageOf(model_->phase()) == ScanStage::scanning;
}

// Without a model the title still comes from the wording for the other stage, with an empty name
// and zero counts, while scanDetail() is simply empty.
QString ExplorePresenter::scanTitle() const {
  if (!model_)
    return q(scanningTexts(ScanStage::other, {}, 0, 0).title);
  const Phase &phase = model_->phase();
  return q(
      scanningTexts(stageOf(phase), model_->target().name, phase.files(), phase.bytes()).title);
}

QString ExplorePresenter::scanDetail() const {
  if (!model_)
    return {};
  const Phase &phase = model_->phase();
  return q(
      scanningTexts(stageOf(phase), model_->target().name, phase.files(), phase.bytes()).detail);
}

// The one source for hasFraction(), ringTrim() and progressValue(), so the three agree. Only the
// scanning stage asks the model for an estimate from the bytes read so far; for other stages
// shownFraction() gets no estimate and decides by the stage alone.
static std::optional<double> fractionOf(const AppModel *model) {
  if (!model)
    return std::nullopt;
  const Phase &phase = model->phase();
  const ScanStage stage = stageOf(phase);
  return shownFraction(stage, stage == ScanStage::scanning ? model->estimatedProgress(phase.bytes())
                                                           : std::nullopt);
}

bool ExplorePresenter::hasFraction() const { return fractionOf(model_).has_value(); }

// Gives 0 both for no fraction and for whatever fraction trims to 0; hasFraction() tells the two
// apart. The namespace prefix is needed because this method hides the free function of the same
// name.
double ExplorePresenter::ringTrim() const {
  const auto fraction = fractionOf(model_);
  return fraction ? baylark::ringTrim(*fraction) : 0;
}

// The number and the percent sign both come from the default locale and are joined without a
// space. No known percentage gives an empty text.
QString ExplorePresenter::progressValue() const {
  const auto percent = progressPercent(fractionOf(model_));
  if (!percent)
    return {};
  return QLocale().toString(*percent) + QLocale().percent();
}

QString ExplorePresenter::targetSymbol() const {
  return model_ ? q(model_->target().symbol) : QString();
}

QString ExplorePresenter::title() const {
  if (!model_)
    return {};
  return model_->displayName(model_->focus());
}

QString ExplorePresenter::summary() const {
  return model_ ? q(headerSummary(model_->tree().get(), model_->focus())) : QString();
}

// Node 0 is the root of the tree. volumeLine() answers only for the root with a known volume, so
// showsVolume(), volumeAvailable() and volumePurgeable() change together when the focus moves into
// a folder.
bool ExplorePresenter::showsVolume() const {
  return model_ && volumeLine(model_->volume(), model_->focus() == 0).has_value();
}

QString ExplorePresenter::volumeAvailable() const {
  if (!model_)
    return {};
  const auto line = volumeLine(model_->volume(), model_->focus() == 0);
  return line ? q(line->available) : QString();
}

// Can be empty while the available text is not: the purgeable part is left out when it is too
// small to mention.
QString ExplorePresenter::volumePurgeable() const {
  if (!model_)
    return {};
  const auto line = volumeLine(model_->volume(), model_->focus() == 0);
  return line && line->purgeable ? q(*line->purgeable) : QString();
}

// Shared by the rows, the widths and the spoken value, so the three describe the same segments in
// the same order.
static std::vector<StorageSegment> segmentsOf(const AppModel *model) {
  if (!model)
    return {};
  return storageSegments(model->focusTotals(), model->focus() == 0, model->volume(),
                         model->target(), model->env().startupTarget());
}

// A segment without a category is the free space: it gets an empty category text and isFree true,
// and QML should go by isFree.
QVariantList ExplorePresenter::segments() const {
  QVariantList list;
  for (const StorageSegment &segment : segmentsOf(model_))
    list.push_back(QVariantMap{
        {"category", segment.category ? q(std::string(rawValue(*segment.category))) : QString()},
        {"isFree", !segment.category},
        {"title", q(segmentTitle(segment))},
        {"tooltip", q(segmentTooltip(segment))},
        {"bytes", q(Bytes::format(segment.bytes))}});
  return list;
}

// Width number i belongs to row number i of segments(), because both start from segmentsOf(). That
// holds only while the model does not change between the two reads.
QVariantList ExplorePresenter::segmentWidths(double width) const {
  QVariantList list;
  for (double w : baylark::segmentWidths(width, segmentsOf(model_)))
    list.push_back(w);
  return list;
}

// Guards the largest list: largestRows() dereferences the tree right after this test. The focus is
// checked too, since it may be no node of the tree now held.
bool ExplorePresenter::showsLargest() const {
  return model_ && model_->tree() && model_->isCurrentNode(model_->focus());
}

QString ExplorePresenter::largestHeader() const {
  return showsLargest()
             ? q(baylark::largestHeader(model_->displayName(model_->focus()).toStdString()))
             : QString();
}

// The note of the map or the rings shown, when they draw nothing of the focus.
static std::optional<UndrawnNote> undrawnOf(const AppModel *model) {
  // The tree is dereferenced below, so it must exist and hold the focus. A focused file has no
  // children to miss and gets no note.
  if (!model || !model->tree() || !model->isCurrentNode(model->focus()) ||
      !model->tree()->isDirectory(model->focus()))
    return std::nullopt;
  const ScanTree &tree = *model->tree();
  const int focus = model->focus();
  // Starts as true so that the list, which has a row for each item, never gets a note.
  bool draws = true;
  switch (model->viewMode()) {
  case ViewMode::map:
    // Before the map knows its size it has laid nothing out yet.
    draws = !model->cells().empty() || !(model->mapSize().width() > 0);
    break;
  case ViewMode::rings:
    draws = drawsArcs(tree, focus);
    break;
  case ViewMode::list:
    break;
  }
  if (draws)
    return std::nullopt;
  // This point is reached only when nothing is drawn, hence false. An empty folder still gets no
  // note, because undrawnNote() returns none for zero items.
  return undrawnNote(tree.sortedChildren(focus).size(), false);
}

QString ExplorePresenter::undrawnTitle() const {
  const auto note = undrawnOf(model_);
  return note ? q(note->title) : QString();
}

QString ExplorePresenter::undrawnDetail() const {
  const auto note = undrawnOf(model_);
  return note ? q(note->detail) : QString();
}

// The categorizer may be null and is passed on as such. Rows keep the order the free function
// returns them in; node identifies a row in the list model.
QVariantList ExplorePresenter::largestRows() const {
  QVariantList list;
  if (!showsLargest())
    return list;
  for (const LargestRow &row :
       baylark::largestRows(*model_->tree(), model_->categorizer().get(), model_->focus()))
    list.push_back(QVariantMap{{"node", row.node},
                               {"name", q(row.name)},
                               {"size", q(row.size)},
                               {"symbol", q(row.icon.symbol)},
                               {"category", q(std::string(rawValue(row.icon.category)))},
                               {"share", row.share}});
  return list;
}

QString ExplorePresenter::storageValue() const {
  return q(storageAccessibilityValue(segmentsOf(model_)));
}

// Rows follow the order of the model's focus path, and the one whose node equals the focus is
// marked, which lets QML show it apart from its ancestors.
QVariantList ExplorePresenter::crumbs() const {
  QVariantList list;
  if (!model_)
    return list;
  for (int node : model_->focusPath())
    list.push_back(QVariantMap{{"node", node},
                               {"title", model_->displayName(node)},
                               {"focused", node == model_->focus()}});
  return list;
}

// Translates the model's enum into the one registered with QML. The map stands in when there is no
// model.
ExplorePresenter::Mode ExplorePresenter::viewMode() const {
  switch (model_ ? model_->viewMode() : ViewMode::map) {
  case ViewMode::rings:
    return Mode::Rings;
  case ViewMode::list:
    return Mode::List;
  case ViewMode::map:
    break;
  }
  return Mode::Map;
}

// Modes are named here by their raw text, whereas viewMode() gives the Mode enum, so the two
// cannot be compared directly in QML.
QVariantList ExplorePresenter::viewModes() {
  QVariantList list;
  for (ViewMode mode : allViewModeCases)
    list.push_back(QVariantMap{{"mode", q(std::string(rawValue(mode)))}, {"enabled", true}});
  return list;
}

bool ExplorePresenter::hasSelection() const { return model_ && model_->selection().has_value(); }

// -1 marks no selection, as 0 is a real node, the root.
int ExplorePresenter::selection() const { return hasSelection() ? *model_->selection() : -1; }

// Searches the laid-out cells one by one. A selected node without a cell of its own gives an empty
// rectangle, the same answer as no selection.
QRectF ExplorePresenter::selectedCell() const {
  if (!hasSelection())
    return {};
  for (const TreemapCell &cell : model_->cells())
    if (cell.node == *model_->selection())
      return {cell.rect.x, cell.rect.y, cell.rect.width, cell.rect.height};
  return {};
}

bool ExplorePresenter::inspectorLeading(const QRectF &cell, const QRectF &trailingFrame,
                                        double mapWidth) const {
  const auto rect = [](const QRectF &r) {
    return TreemapRect{r.x(), r.y(), r.width(), r.height()};
  };
  return inspectorOnLeadingSide(rect(cell), rect(trailingFrame), mapWidth);
}

// The check comes before the lookup because a node number from an earlier tree could point at
// another item or past the end. The home folder is passed so that displayPath() can shorten paths
// inside it.
QString ExplorePresenter::pathText(int node) const {
  if (!model_ || !model_->isCurrentNode(node))
    return {};
  return q(displayPath(model_->tree()->path(node), model_->env().user->homeFolder()));
}

// Builds the whole panel as one map so that QML never sees the values of two nodes mixed. The
// closed forms carry only visible and perhaps leaves, so QML must look at visible before it reads
// any other key.
QVariantMap ExplorePresenter::inspector() const {
  // Closed: the panel goes out with what it showed. A selection the current tree does not hold
  // (gone after a refresh) draws no panel, at once.
  if (!hasSelection())
    return {{"visible", false}, {"leaves", true}};
  if (!model_->isCurrentNode(*model_->selection()))
    return {{"visible", false}};
  const int index = *model_->selection();
  const ScanTree &tree = *model_->tree();
  const ScanTree::Node node = tree.node(index);
  const Categorizer *categorizer = model_->categorizer().get();
  // Without a categorizer, or when no rule claims the item, there is no claim. The controls are
  // then worked out without a safety level and hasVerdict is false.
  const auto claim = categorizer ? categorizer->claim(index) : std::nullopt;
  const auto insight = model_->insight(index);
  const ItemIcon icon = inspectorIcon(categorizer, node);
  const SizeLine size = splitSizeLine(Bytes::format(node.size));
  const auto &collector = model_->collector();
  // Whether the item is already in the collector is passed to inspectorControls() along with the
  // model's removal verdict, so the panel's buttons are decided in one place.
  const bool collected = std::find(collector.begin(), collector.end(), index) != collector.end();
  const InspectorControls controls = inspectorControls(
      model_->removalVerdict(index), claim ? std::optional(claim->rule.safety) : std::nullopt,
      collected, node.isDirectory(), model_->mayCollect(index));
  QVariantList facts;
  for (const FactRow &row :
       factRows(node, nodeCategory(categorizer, node), insight ? insight->lastUsed : std::nullopt,
                static_cast<int64_t>(model_->env().executor->wallClock())))
    facts.push_back(QVariantMap{{"label", q(row.label)}, {"value", q(row.value)}});
  const auto languages = model_->env().user->preferredLanguages();
  QVariantMap map{
      {"visible", true},
      {"node", index},
      {"symbol", q(icon.symbol)},
      {"category", q(std::string(rawValue(icon.category)))},
      {"title", model_->displayName(index)},
      {"subtitle", insight && insight->subtitle ? q(*insight->subtitle) : QString()},
      {"path", pathText(index)},
      {"number", q(size.number)},
      {"unit", q(size.unit)},
      {"facts", facts},
      {"hasVerdict", claim.has_value()},
      {"primary", controlMap(controls.primary)},
      {"collector", controlMap(controls.collector)},
      {"reveal", controlMap(controls.reveal)},
      {"openOrZoom", controlMap(controls.openOrZoom)},
      {"offload", controlMap(controls.offload)},
  };
  // The keys safety, verdict and explain exist only when hasVerdict is true. A rule without an
  // explanation shows its title instead, so explain is set for each claimed item.
  if (claim) {
    map["safety"] = q(std::string(rawValue(claim->rule.safety)));
    map["verdict"] = q(safetyText(claim->rule.safety));
    const LocalizedText &explain = claim->rule.explain ? *claim->rule.explain : claim->rule.title;
    map["explain"] = q(explain.resolve(languages));
  }
  return map;
}

// Returns whether the key was taken, so that QML can pass on the ones that were not. Without a
// model the key is judged as if the map were shown with nothing selected: Escape counts as handled
// though nothing happens, and Page Up does not.
bool ExplorePresenter::explorePress(int key) {
  const ExploreKeyAction action =
      exploreKeyAction(keyOf(key), hasSelection(), model_ ? model_->viewMode() : ViewMode::map);
  using Kind = ExploreKeyAction::Kind;
  if (!model_)
    return action.kind != Kind::notHandled;
  switch (action.kind) {
  case Kind::notHandled:
    return false;
  case Kind::consumed:
    return true;
  case Kind::deselect:
    model_->select(std::nullopt);
    return true;
  case Kind::zoomOut:
    model_->zoomOut();
    return true;
  case Kind::quickLook:
    model_->toggleQuickLook();
    return true;
  case Kind::zoomIn:
    // The dereference relies on exploreKeyAction() choosing zoomIn only when it was told there is
    // a selection.
    model_->zoomIn(*model_->selection());
    return true;
  case Kind::move:
    model_->moveSelection(action.direction);
    return true;
  case Kind::step:
    // The shown row order belongs to the list view, not to the model, so steps, pages and jumps go
    // out as signals for the list to carry out.
    emit stepRequested(action.step);
    return true;
  case Kind::page:
    emit pageRequested(action.step);
    return true;
  case Kind::jump:
    emit jumpRequested(action.step);
    return true;
  }
  // The switch has no default, so the compiler can warn about a Kind left out; this return covers
  // the path after it.
  return false;
}

void ExplorePresenter::cancelScan() {
  if (model_)
    model_->cancelScan();
}

// A node that is not in the current tree is dropped silently, which can happen when a click
// arrives just after the tree was replaced. select() does the same.
void ExplorePresenter::focusNode(int node) {
  if (model_ && model_->isCurrentNode(node))
    model_->focusNode(node);
}

void ExplorePresenter::select(int node) {
  if (model_ && model_->isCurrentNode(node))
    model_->select(node);
}

void ExplorePresenter::clearSelection() {
  if (model_)
    model_->select(std::nullopt);
}

void ExplorePresenter::collect(int node) {
  if (model_)
    model_->collect(node);
}

void ExplorePresenter::askToTrash(int node) {
  if (model_)
    model_->askToTrash(node);
}

void ExplorePresenter::revealInFileManager(int node) {
  if (model_)
    model_->revealInFileViewer(node);
}

// The node is checked before the tree is asked whether it is a folder. Folders are zoomed into and
// anything else is previewed.
void ExplorePresenter::openOrZoom(int node) {
  if (!model_ || !model_->isCurrentNode(node))
    return;
  if (model_->tree()->node(node).isDirectory()) {
    model_->zoomIn(node);
    return;
  }
  model_->preview(node);
}

} // namespace baylark
