/*
 * Turns the model's state into the texts, flags and rows that the views bind to, and passes their
 * actions back to the model. Model signals are gathered into collectorChanged and flightsChanged,
 * and the row models refresh on those two. Counts, icons, byte totals and review rows start from
 * currentCollector, which leaves out nodes of an older tree. Nothing is cached but the last count,
 * so each getter asks the model again.
 */
#include "CollectorPresenter.h"

#include <QColor>
#include <algorithm>

#include "Bytes.h"
#include "CollectorFigures.h"
#include "FlightGeometry.h"
#include "Kit/DisplayNames.h"
#include "Kit/NodeIcon.h"
#include "Kit/PathDisplay.h"
#include "Kit/QtText.h"
#include "Kit/Wording.h"

namespace baylark {

namespace {} // namespace

CollectorPresenter::CollectorPresenter(AppModel &model, QObject *parent)
    : QObject(parent), model_(&model), collectorIconRows_({"node", "symbol", "category"}, "node",
                                                          [this] { return collectorIcons(); }),
      reviewRows_({"node", "symbol", "category", "name", "path", "chip", "isCommand", "isBlocked",
                   "badgeTooltip", "permanent", "hasSafety", "size", "safety", "safetyTooltip"},
                  "node", [this] { return reviewRows(); }),
      flightRows_({"flight", "fromX", "fromY", "symbol", "color"}, "flight",
                  [this] { return flights(); }) {
  // One signal stands for all of these, since a figure such as canFreeUp depends on several of
  // them at once: the verdicts, a running removal and the refusal of removals.
  for (auto signal :
       {&AppModel::treeChanged, &AppModel::categorizerChanged, &AppModel::showReviewChanged,
        &AppModel::isRemovingChanged, &AppModel::matchesChanged, &AppModel::removalsRefusedChanged})
    connect(model_, signal, this, &CollectorPresenter::collectorChanged);
  // The model's collectorChanged takes the way through watchCollector because it alone may cause a
  // bump; the signals above renew the figures without one.
  connect(model_, &AppModel::collectorChanged, this, &CollectorPresenter::watchCollector);
  for (auto signal : {&AppModel::flightsChanged, &AppModel::collectorGlobalFrameChanged})
    connect(model_, signal, this, &CollectorPresenter::flightsChanged);
  // The list models follow the figures they repeat.
  connect(this, &CollectorPresenter::collectorChanged, &collectorIconRows_, &RowListModel::refresh);
  connect(this, &CollectorPresenter::collectorChanged, &reviewRows_, &RowListModel::refresh);
  connect(this, &CollectorPresenter::flightsChanged, &flightRows_, &RowListModel::refresh);
  // Seeded with what is already collected, so a presenter made over three nodes does not bump when
  // the count falls to two.
  lastCount_ = currentCollector().size();
}

QString CollectorPresenter::pathText(int node) const {
  // An index that is not of the current tree gives an empty text instead of another node's path,
  // and the tree is not touched for it.
  if (!model_ || !model_->isCurrentNode(node))
    return {};
  return q(displayPath(model_->tree()->path(node), model_->env().user->homeFolder()));
}

void CollectorPresenter::watchCollector() {
  const size_t count = currentCollector().size();
  // Compared before lastCount_ is overwritten. Going from 3 to 5 bumps once, going from 5 to 4
  // does not.
  const bool bump = bumpsOnChange(lastCount_, count);
  lastCount_ = count;
  emit collectorChanged();
  // Sent after collectorChanged, so whoever handles the bump can already show the new count.
  if (bump)
    emit bumped();
}

std::vector<int> CollectorPresenter::currentCollector() const {
  // Indices of an older tree are never read against the current one.
  std::vector<int> nodes;
  if (!model_)
    return nodes;
  // The model's order is kept, because lastIcons takes the end of this list as the latest nodes.
  for (int node : model_->collector())
    if (model_->isCurrentNode(node))
      nodes.push_back(node);
  return nodes;
}

int CollectorPresenter::collectedCount() const {
  return static_cast<int>(currentCollector().size());
}

QString CollectorPresenter::collectedCountText() const {
  return q(collectorCountText(static_cast<size_t>(collectedCount())));
}

QString CollectorPresenter::collectedBytesText() const {
  // Without a tree there are no sizes to read; a formatted zero keeps the titles built on this
  // text complete.
  if (!hasTree())
    return q(Bytes::format(0));
  const ScanTree &tree = *model_->tree();
  // Verdicts are asked for at each call, so the total follows a changed verdict as soon as
  // collectorChanged makes the views read it again.
  return q(Bytes::format(freeableBytes(
      currentCollector(), [&](int node) { return tree.size(node); },
      [this](int node) { return model_->removalVerdict(node); })));
}

QVariantList CollectorPresenter::collectorIcons() const {
  QVariantList list;
  if (!model_)
    return list;
  for (int node : lastIcons(currentCollector())) {
    const ItemIcon icon = itemIcon(model_->categorizer().get(), node);
    list.push_back(QVariantMap{{"node", node},
                               {"symbol", q(icon.symbol)},
                               {"category", q(std::string(rawValue(icon.category)))}});
  }
  return list;
}

bool CollectorPresenter::showReview() const { return model_ && model_->showReview(); }

QString CollectorPresenter::reviewTitle() const {
  // The trailing blank belongs to the translation key, and the amount is appended outside the
  // translated text. The button's key differs from this one by its capital U, so each needs its
  // own translation.
  return q(localized("Free up ")) + collectedBytesText();
}

QString CollectorPresenter::freeButtonText() const {
  return q(localized("Free Up ")) + collectedBytesText();
}

QString CollectorPresenter::permanentWarning() const {
  if (!model_)
    return {};
  // The baylark:: prefix is required: inside the class the plain name finds this member, which
  // hides the free function of the same name.
  return q(baylark::permanentWarning(permanentCount(
      currentCollector(), [this](int node) { return model_->removalVerdict(node); })));
}

QString CollectorPresenter::goalNote() const {
  if (!model_ || !model_->goalOutcome())
    return {};
  const AppModel::GoalOutcome &outcome = *model_->goalOutcome();
  return q(baylark::goalNote(outcome.goal, outcome.found, outcome.reviewed));
}

bool CollectorPresenter::hasTree() const { return model_ && model_->tree(); }

QVariantList CollectorPresenter::reviewRows() const {
  QVariantList list;
  if (!hasTree())
    return list;
  const Categorizer *categorizer = model_->categorizer().get();
  const auto languages = model_->env().user->preferredLanguages();
  for (int node : currentCollector()) {
    // A missing categorizer counts as no claim. Without a claim the row shows the node's own name
    // and has an empty safety text.
    const auto claim = categorizer ? categorizer->claim(node) : std::nullopt;
    const ItemIcon icon = itemIcon(categorizer, node);
    // Blocked nodes keep their row and their size, so the rows can add up to more than the title:
    // 5 GB that may go and 2 GB blocked are both listed under a title of 5 GB.
    const RemovalBadge badge = removalBadge(model_->removalVerdict(node));
    QVariantMap row{
        {"node", node},
        {"symbol", q(icon.symbol)},
        {"category", q(std::string(rawValue(icon.category)))},
        {"name", claim ? q(claim->rule.title.resolve(languages)) : q(model_->tree()->name(node))},
        {"path", pathText(node)},
        {"chip", q(badge.chip)},
        {"isCommand", badge.kind == RemovalBadge::Kind::command},
        {"isBlocked", badge.kind == RemovalBadge::Kind::blocked},
        {"badgeTooltip", q(badge.tooltip)},
        {"permanent", badge.permanent},
        {"hasSafety", claim.has_value()},
        {"size", q(Bytes::format(model_->tree()->size(node)))},
    };
    // Every row has every role: a delegate's required property never meets a missing one.
    row["safety"] = claim ? q(std::string(rawValue(claim->rule.safety))) : QString();
    row["safetyTooltip"] = claim ? q(safetyText(claim->rule.safety)) : QString();
    list.push_back(row);
  }
  return list;
}

bool CollectorPresenter::canFreeUp() const {
  if (!model_)
    return false;
  // What the review skips frees nothing: a Collector of skipped items offers no Free Up.
  const std::vector<int> collector = currentCollector();
  // Counts the nodes that may go, not the collected ones: three collected nodes that are all
  // blocked give 0 and disable freeing.
  const auto goes = std::count_if(collector.begin(), collector.end(), [this](int node) {
    return !model_->removalVerdict(node).blockedMessage();
  });
  return baylark::canFreeUp(static_cast<size_t>(goes), model_->isRemoving(),
                            model_->removalsRefused());
}

QString CollectorPresenter::refusedReason() const {
  return model_ ? q(baylark::refusedReason(model_->removalsRefused())) : QString();
}

QVariantList CollectorPresenter::flights() const {
  QVariantList list;
  if (!model_)
    return list;
  // The start point stays in window coordinates here; flightPath moves it into the layer once the
  // layer's frame is known.
  for (const Flight &flight : model_->flights())
    list.push_back(QVariantMap{
        {"flight", flight.id.toString()},
        {"fromX", flight.from.x()},
        {"fromY", flight.from.y()},
        {"symbol", flight.symbolText()},
        {"color", QColor::fromRgbF(flight.color.red, flight.color.green, flight.color.blue)}});
  return list;
}

QVariantMap CollectorPresenter::flightPath(const QVariant &flight, const QRectF &layer) const {
  const QVariantMap map = flight.toMap();
  // The start comes from the row and the target from the bar's frame at the moment of the call.
  // With no frame, or with the model gone, flightTarget falls back to the layer's lower middle.
  const FlightPath path =
      baylark::flightPath({map.value("fromX").toDouble(), map.value("fromY").toDouble()},
                          model_ ? model_->collectorGlobalFrame() : std::nullopt, layer);
  return {{"from", path.from}, {"control", path.control}, {"to", path.to}};
}

QPointF CollectorPresenter::flightPosition(const QVariantMap &path, double t) const {
  // Rebuilds the path from the same three keys that flightPath writes, so the names must match in
  // both places.
  return baylark::flightPosition({path.value("from").toPointF(), path.value("control").toPointF(),
                                  path.value("to").toPointF()},
                                 t);
}

double CollectorPresenter::flightScale(double t) const { return baylark::flightScale(t); }
double CollectorPresenter::flightOpacity(double t) const { return baylark::flightOpacity(t); }
double CollectorPresenter::flightProgress(double seconds) const {
  return baylark::flightProgress(seconds);
}

void CollectorPresenter::collect(int node) {
  if (model_)
    model_->collect(node);
}

void CollectorPresenter::openReview() {
  // Passed on only while the sheet is closed, so a repeated request does not open it again;
  // closeReview mirrors this.
  if (model_ && !model_->showReview())
    model_->openReview();
}

void CollectorPresenter::closeReview() {
  if (model_ && model_->showReview())
    model_->closeReview();
}

bool CollectorPresenter::freeUp() {
  // Checked again here, so a call that does not come from an enabled button is held to the same
  // rule. A true result also proves model_ is set. The return value says that the removal was
  // handed over, not that it succeeded.
  if (!canFreeUp())
    return false;
  model_->freeCollected();
  return true;
}

void CollectorPresenter::setCollectorFrame(const QRectF &frame) {
  // Emits nothing itself: collectorFrame's change signal comes back through the model's
  // collectorGlobalFrameChanged.
  if (model_)
    model_->placeCollector(frame);
}

QRectF CollectorPresenter::collectorFrame() const {
  return model_ ? model_->collectorGlobalFrame().value_or(QRectF()) : QRectF();
}

void CollectorPresenter::clearCollectorFrame() {
  // Passes no frame rather than an empty one, which flightTarget would take for a real bar and aim
  // at (28, 0).
  if (model_)
    model_->placeCollector(std::nullopt);
}

} // namespace baylark
