/*
 * Turns the model's rule groups into the header, cards and rows that QML shows, and hands the
 * view's clicks back to the model. Model signals lead to recompute(), which works only while a
 * view shows: it derives screen_ afresh, refreshes the card list and emits changed(). Header
 * getters read that stored screen_, whereas labels, placeholder and goals are worked out at each
 * read. Collecting leaves screen_ alone, so the cards follow when the model signals its change;
 * opening a card calls recompute() directly.
 */
#include "CategoryPresenter.h"

#include <algorithm>

#include "Kit/QtText.h"
#include "Kit/QuickPalette.h"

namespace baylark {

namespace {

QVariantMap collectButton(const CollectButton &button) {
  return {{"symbol", q(button.symbol)},
          {"accent", button.accent},
          {"scale", button.scale},
          {"tooltip", q(button.tooltip)},
          {"name", q(button.accessibleName)}};
}

QVariantList itemMaps(const std::vector<ItemRow> &rows) {
  QVariantList list;
  for (const ItemRow &row : rows)
    list.append(QVariantMap{{"node", row.node},
                            {"insightLine", q(row.insightLine)},
                            {"path", q(row.path)},
                            {"date", q(row.date)},
                            {"lastUsed", row.lastUsed},
                            {"size", q(row.size)},
                            {"collectable", row.collectable},
                            {"collected", row.collected},
                            {"collect", collectButton(row.collect)}});
  return list;
}

} // namespace

// The role names here and the map keys in cardRows() must stay the same set. cards_ is declared
// after expanded_ and screen_, so both exist before its lambda can read them.
CategoryPresenter::CategoryPresenter(AppModel &model, QObject *parent)
    : QObject(parent), model_(&model),
      cards_({"ruleID", "title", "explain", "howTo", "safety", "showsSafety", "symbol", "tint",
              "bytes", "itemCount", "collectable", "allCollected", "collect", "expanded",
              "expandName", "items"},
             "ruleID", [this] { return cardRows(); }) {
  for (auto signal :
       {&AppModel::treeChanged, &AppModel::matchesChanged, &AppModel::categorizerChanged,
        &AppModel::collectorChanged, &AppModel::screenChanged, &AppModel::catalogChanged,
        &AppModel::categoryTotalsChanged})
    connect(model_, signal, this, &CategoryPresenter::recompute);
}

TextContext CategoryPresenter::text() const {
  return model_ ? model_->textContext() : TextContext();
}

std::optional<StorageCategory> CategoryPresenter::category() const {
  if (model_ && model_->screen().kind == Screen::Kind::smart)
    return model_->screen().category;
  return std::nullopt;
}

void CategoryPresenter::recompute() {
  // Changes skipped here are not lost, since appeared() recomputes from the model's present state.
  if (shown_ == 0 || !model_)
    return;
  // An empty openedOn_ also counts as a different screen. The set is cleared before
  // categoryScreen() takes it, or a rule open in the last category could start open in the next.
  if (openedOn_ != model_->screen())
    expanded_.clear();
  openedOn_ = model_->screen();
  screen_ = categoryScreen(*model_, category(), expanded_,
                           static_cast<int64_t>(model_->env().executor->wallClock()), text());
  cards_.refresh();
  emit changed();
}

QVariantList CategoryPresenter::cardRows() const {
  QVariantList list;
  for (size_t i = 0; i < screen_.cards.size(); ++i) {
    // cards and rows run in parallel: rows needs an entry at i for every card, closed ones
    // included.
    const GroupCard &card = screen_.cards[i];
    list.append(QVariantMap{{"ruleID", q(card.ruleID)},
                            {"title", q(card.title)},
                            {"explain", q(card.explain)},
                            {"howTo", q(card.howTo)},
                            {"safety", q(std::string(rawValue(card.safety)))},
                            {"showsSafety", card.showsSafety},
                            {"symbol", q(card.symbol)},
                            {"tint", toQColor(Rgba::opaque(card.tint))},
                            {"bytes", q(card.bytes)},
                            {"itemCount", q(card.itemCount)},
                            {"collectable", card.collectable},
                            {"allCollected", card.allCollected},
                            {"collect", collectButton(card.collect)},
                            {"expanded", expanded_.count(card.ruleID) > 0},
                            {"expandName", q(card.expandAccessibleName)},
                            {"items", itemMaps(screen_.rows[i])}});
  }
  return list;
}

QString CategoryPresenter::symbol() const { return q(screen_.header.symbol); }
QColor CategoryPresenter::badge() const { return toQColor(Rgba::opaque(screen_.header.badge)); }
QString CategoryPresenter::title() const { return q(screen_.header.title); }
QString CategoryPresenter::found() const { return q(screen_.header.found); }
QString CategoryPresenter::addAllSafeLabel() const { return q(text().text("Add All Safe Items")); }
Placeholder CategoryPresenter::placeholder() const {
  const CategoryEmptyState empty = categoryEmptyState(category(), text());
  return {q(empty.symbol), q(empty.title), q(empty.detail)};
}
QString CategoryPresenter::goalTitle() const { return q(goalMenu(text()).title); }
QString CategoryPresenter::goalSymbol() const { return q(goalMenu(text()).symbol); }
QString CategoryPresenter::goalTooltip() const { return q(goalMenu(text()).tooltip); }
QString CategoryPresenter::revealLabel() const { return q(text().text("Reveal in Files")); }
QString CategoryPresenter::trashLabel() const { return q(text().text("Move to Trash")); }
QString CategoryPresenter::lastUsedLabel() const { return q(text().text("Last used")); }

// Sizes go out as double, QML's number type, and come back through chooseGoal(); whole numbers up
// to 2^53 survive the trip exactly, so 50,000,000,000 returns unchanged.
QVariantList CategoryPresenter::goals() const {
  QVariantList list;
  for (const GoalChoice &choice : goalChoices(text()))
    list.append(
        QVariantMap{{"title", q(choice.title)}, {"bytes", static_cast<double>(choice.bytes)}});
  return list;
}

void CategoryPresenter::appeared() {
  // Counted before recompute(), whose guard would otherwise return for the first view. When one
  // view replaces another the count goes 1, 2, 1 and does not touch 0.
  ++shown_;
  expanded_.clear();
  recompute();
}

// The floor keeps an unmatched call from leaving -1, from which the next appeared() would only
// reach 0 and recompute() would do nothing.
void CategoryPresenter::disappeared() { shown_ = std::max(0, shown_ - 1); }

void CategoryPresenter::toggleExpanded(const QString &ruleID) {
  const std::string id = ruleID.toStdString();
  if (!expanded_.erase(id))
    expanded_.insert(id);
  recompute();
}

// Null when the model is gone or no group of the present category has the key. The pointer leads
// into the model's list, so it must not be kept across a change of the groups.
const SmartGroup *CategoryPresenter::groupOf(const std::string &ruleID) const {
  if (!model_)
    return nullptr;
  for (const SmartGroup &group : model_->smartGroups(category()))
    if (group.key() == ruleID)
      return &group;
  return nullptr;
}

void CategoryPresenter::toggleGroup(const QString &ruleID) {
  const SmartGroup *group = groupOf(ruleID.toStdString());
  if (!group || group->rule.safety == Safety::keep)
    return;
  // A copy: the groups may be derived again while the Collector changes.
  const std::vector<int> nodes = group->nodes;
  // With two of three nodes collected the group is not complete, so all three are passed to
  // collectMany(); only a full group is taken out.
  if (allCollected(*group, collectedSet(model_->collector())))
    model_->uncollectMany(nodes);
  else
    model_->collectMany(nodes);
}

void CategoryPresenter::addAllSafeItems() {
  if (model_)
    model_->collectMany(safeNodes(model_->smartGroups(category())));
}

void CategoryPresenter::chooseGoal(double bytes) {
  // The test also stops NaN and values such as -1, whose cast to uint64_t would be undefined.
  if (model_ && bytes > 0)
    model_->collectForGoal(static_cast<uint64_t>(bytes));
}

void CategoryPresenter::collect(int node) {
  if (model_)
    model_->collect(node);
}

void CategoryPresenter::askToTrash(int node) {
  if (model_)
    model_->askToTrash(node);
}

void CategoryPresenter::reveal(int node) {
  if (model_)
    model_->revealInFileViewer(node);
}

} // namespace baylark
