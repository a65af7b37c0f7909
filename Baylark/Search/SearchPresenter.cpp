/*
 * Connects the search model to QML. A typed query goes straight to the model, and the model's
 * signals lead back to reload(), which rebuilds the rows and the count through searchScreen().
 * Only the row list and the count text are held here.
 */
#include "SearchPresenter.h"

#include "Kit/QtText.h"
#include "SearchFigures.h"

namespace baylark {

SearchPresenter::SearchPresenter(AppModel &model, QObject *parent)
    : QObject(parent), model_(&model),
      rows_({"node", "name", "path", "size", "symbol", "category", "stagger"}, "node",
            [this] { return rows(); }) {
  connect(model_, &AppModel::searchChanged, this, &SearchPresenter::queryChanged);
  // The categorizer matters too, because each row's symbol and category depend on it.
  for (auto signal :
       {&AppModel::searchResultsChanged, &AppModel::treeChanged, &AppModel::categorizerChanged})
    connect(model_, signal, this, &SearchPresenter::reload);
  // Fills the rows and the count before any signal has arrived.
  reload();
}

QString SearchPresenter::query() const { return model_ ? model_->search() : QString(); }

void SearchPresenter::setQuery(const QString &value) {
  // Writing back the value the model already has does not start another search.
  if (model_ && model_->search() != value)
    model_->searchFor(value);
}

QString SearchPresenter::prompt() const {
  return q(model_ ? model_->textContext().text("Search all files") : "Search all files");
}

QString SearchPresenter::caption() const {
  return q(model_ ? model_->textContext().text("Largest first") : "Largest first");
}

QVariantList SearchPresenter::rows() {
  QVariantList list;
  // The QPointer turns null when the model is destroyed, and the list is then empty.
  if (!model_)
    return list;
  const SearchScreen screen = searchScreen(*model_, model_->textContext());
  for (const SearchRow &row : screen.rows)
    list.append(QVariantMap{{"node", row.node},
                            {"name", q(row.name)},
                            {"path", q(row.path)},
                            {"size", q(row.size)},
                            {"symbol", q(row.icon.symbol)},
                            {"category", q(std::string(rawValue(row.icon.category)))},
                            {"stagger", row.stagger}});
  return list;
}

void SearchPresenter::reload() {
  // Rows and count are renewed before changed() is emitted, so QML reads the new count.
  rows_.refresh();
  if (model_)
    countText_ = q(searchScreen(*model_, model_->textContext()).count);
  emit changed();
}

void SearchPresenter::reveal(int node) {
  if (model_)
    model_->reveal(node);
}

} // namespace baylark
