/*
 * Turns the model's smart screen into cards a QML view can list, and passes the view's actions
 * back to the model. The model's signals, a new showing and an expand toggle all run through
 * recompute, which builds screen_ and then refreshes cards_ from it. That work is done only while
 * shown_ is above zero, so the view has to pair appeared with disappeared. Actions on groups and
 * items change the model alone and leave the redraw to its signals.
 */
#include "SmartPresenter.h"

#include <algorithm>

#include "Kit/QuickPalette.h"

namespace baylark {

namespace {

QString qs(const std::string &text) { return QString::fromStdString(text); }

QVariantMap collectButton(const CollectButton &button) {
  return {{"symbol", qs(button.symbol)},
          {"accent", button.accent},
          {"scale", button.scale},
          {"tooltip", qs(button.tooltip)},
          {"name", qs(button.accessibleName)}};
}

// The node number goes out with each item because collect, askToTrash and reveal take it back to
// name the item.
QVariantList itemMaps(const std::vector<ItemRow> &rows) {
  QVariantList list;
  for (const ItemRow &row : rows)
    list.append(QVariantMap{{"node", row.node},
                            {"insightLine", qs(row.insightLine)},
                            {"path", qs(row.path)},
                            {"date", qs(row.date)},
                            {"lastUsed", row.lastUsed},
                            {"size", qs(row.size)},
                            {"collectable", row.collectable},
                            {"collected", row.collected},
                            {"collect", collectButton(row.collect)}});
  return list;
}

} // namespace

// The field names listed here match the keys cardRows fills; a new field has to be added in both
// places.
SmartPresenter::SmartPresenter(AppModel &model, QObject *parent)
    : QObject(parent), model_(&model),
      cards_({"ruleID", "title", "explain", "safety", "symbol", "tint", "bytes", "itemCount",
              "collectable", "allCollected", "collect", "expanded", "expandName", "items"},
             "ruleID", [this] { return cardRows(); }) {
  // One slot serves all six signals. The connections stay while the screen is hidden, when
  // recompute returns at once.
  for (auto signal :
       {&AppModel::treeChanged, &AppModel::matchesChanged, &AppModel::categorizerChanged,
        &AppModel::collectorChanged, &AppModel::screenChanged, &AppModel::catalogChanged})
    connect(model_, signal, this, &SmartPresenter::recompute);
}

TextContext SmartPresenter::text() const { return model_ ? model_->textContext() : TextContext(); }

// Another kind of screen, like a missing model, gives nullopt, and the callers hand that on as it
// is.
std::optional<StorageCategory> SmartPresenter::category() const {
  if (model_ && model_->screen().kind == Screen::Kind::smart)
    return model_->screen().category;
  return std::nullopt;
}

// Signals that come while the screen is hidden are dropped here; appeared makes up for them by
// calling this again.
void SmartPresenter::recompute() {
  if (shown_ == 0 || !model_)
    return;
  // Expansion belongs to one screen. It is cleared before smartScreen reads it, or a rule opened
  // under one category would show open under the next.
  if (openedOn_ != model_->screen())
    expanded_.clear();
  openedOn_ = model_->screen();
  screen_ = smartScreen(*model_, category(), expanded_,
                        static_cast<int64_t>(model_->env().executor->wallClock()), text());
  // cardRows reads screen_ and expanded_, so both must be settled before the rows are refreshed
  // and the view is told.
  cards_.refresh();
  emit changed();
}

QVariantList SmartPresenter::cardRows() const {
  QVariantList list;
  // Cards and item lists are matched by index: rows[i] holds the items of cards[i], so smartScreen
  // has to give both in the same order and number.
  for (size_t i = 0; i < screen_.cards.size(); ++i) {
    const GroupCard &card = screen_.cards[i];
    list.append(QVariantMap{{"ruleID", qs(card.ruleID)},
                            {"title", qs(card.title)},
                            {"explain", qs(card.explain)},
                            {"safety", qs(std::string(rawValue(card.safety)))},
                            {"symbol", qs(card.symbol)},
                            {"tint", toQColor(Rgba::opaque(card.tint))},
                            {"bytes", qs(card.bytes)},
                            {"itemCount", qs(card.itemCount)},
                            {"collectable", card.collectable},
                            {"allCollected", card.allCollected},
                            {"collect", collectButton(card.collect)},
                            {"expanded", expanded_.count(card.ruleID) > 0},
                            {"expandName", qs(card.expandAccessibleName)},
                            {"items", itemMaps(screen_.rows[i])}});
  }
  return list;
}

QString SmartPresenter::symbol() const { return qs(screen_.header.symbol); }
QColor SmartPresenter::badge() const { return toQColor(Rgba::opaque(screen_.header.badge)); }
QString SmartPresenter::title() const { return qs(screen_.header.title); }
QString SmartPresenter::found() const { return qs(screen_.header.found); }
QString SmartPresenter::addAllSafeLabel() const { return qs(text().text("Add All Safe Items")); }
QString SmartPresenter::emptyTitle() const { return qs(smartEmptyState(category(), text()).title); }
QString SmartPresenter::emptySymbol() const {
  return qs(smartEmptyState(category(), text()).symbol);
}
QString SmartPresenter::emptyDetail() const {
  return qs(smartEmptyState(category(), text()).detail);
}
QString SmartPresenter::goalTitle() const { return qs(goalMenu(text()).title); }
QString SmartPresenter::goalSymbol() const { return qs(goalMenu(text()).symbol); }
QString SmartPresenter::goalTooltip() const { return qs(goalMenu(text()).tooltip); }
QString SmartPresenter::revealLabel() const { return qs(text().text("Reveal in Files")); }
QString SmartPresenter::trashLabel() const { return qs(text().text("Move to Trash")); }
QString SmartPresenter::lastUsedLabel() const { return qs(text().text("Last used")); }

// The bytes travel as a double, which holds whole numbers exactly up to 2^53, so a goal of
// 10,000,000,000 comes back to chooseGoal unchanged.
QVariantList SmartPresenter::goals() const {
  QVariantList list;
  for (const GoalChoice &choice : goalChoices(text()))
    list.append(
        QVariantMap{{"title", qs(choice.title)}, {"bytes", static_cast<double>(choice.bytes)}});
  return list;
}

// A count rather than a flag: if a new view appears before the old one disappears, it goes 1, 2, 1
// and updates keep running. Each showing starts with every card closed.
void SmartPresenter::appeared() {
  ++shown_;
  expanded_.clear();
  recompute();
}

// Held at zero, since a count of -1 would make the next appeared reach only 0 and leave the screen
// without updates.
void SmartPresenter::disappeared() { shown_ = std::max(0, shown_ - 1); }

void SmartPresenter::toggleExpanded(const QString &ruleID) {
  const std::string id = ruleID.toStdString();
  // erase returns how many ids it removed; 0 means the card was closed, so it is opened instead.
  if (!expanded_.erase(id))
    expanded_.insert(id);
  recompute();
}

// Looked up again for each action, so a rule that has no group any more gives null and the action
// does nothing.
const SmartGroup *SmartPresenter::groupOf(const std::string &ruleID) const {
  if (!model_)
    return nullptr;
  for (const SmartGroup &group : model_->smartGroups(category()))
    if (group.rule.id == ruleID)
      return &group;
  return nullptr;
}

void SmartPresenter::toggleGroup(const QString &ruleID) {
  const SmartGroup *group = groupOf(ruleID.toStdString());
  if (!group || group->rule.safety == Safety::keep)
    return;
  // A copy: the groups may be derived again while the Collector changes.
  const std::vector<int> nodes = group->nodes;
  // Only a fully collected group is taken out. With two of three nodes collected, the toggle adds
  // the whole group.
  if (allCollected(*group, collectedSet(model_->collector())))
    model_->uncollectMany(nodes);
  else
    model_->collectMany(nodes);
}

void SmartPresenter::addAllSafeItems() {
  if (model_)
    model_->collectMany(safeNodes(model_->smartGroups(category())));
}

// Zero, negative values and NaN all fail this test, which keeps the last two out of the unsigned
// conversion. A fraction is cut off: 1.9 becomes 1.
void SmartPresenter::chooseGoal(double bytes) {
  if (model_ && bytes > 0)
    model_->collectForGoal(static_cast<uint64_t>(bytes));
}

void SmartPresenter::collect(int node) {
  if (model_)
    model_->collect(node);
}

void SmartPresenter::askToTrash(int node) {
  if (model_)
    model_->askToTrash(node);
}

void SmartPresenter::reveal(int node) {
  if (model_)
    model_->revealInFileViewer(node);
}

} // namespace baylark
