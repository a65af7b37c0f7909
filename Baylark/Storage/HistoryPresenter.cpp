#include "HistoryPresenter.h"

#include "HistoryFigures.h"
#include "Kit/QtText.h"

namespace baylark {

namespace {

const char *stateName(HistoryRow::State state) {
  switch (state) {
  case HistoryRow::State::byTool:
    return "byTool";
  case HistoryRow::State::restored:
    return "restored";
  case HistoryRow::State::restorable:
    break;
  }
  return "restorable";
}

} // namespace

HistoryPresenter::HistoryPresenter(AppModel &model, QObject *parent)
    : QObject(parent), model_(&model),
      rows_({"batch", "summary", "names", "commands", "date", "state", "stateText", "notRestored",
             "restoring", "showsRestore"},
            "batch", [this] { return rows(); }) {
  for (auto signal : {&AppModel::journalGenerationChanged, &AppModel::restoringBatchesChanged})
    connect(model_, signal, this, &HistoryPresenter::reload);
}

TextContext HistoryPresenter::text() const {
  return model_ ? model_->textContext() : TextContext();
}

Placeholder HistoryPresenter::placeholder() const {
  const HistoryEmptyState empty = historyEmptyState(text());
  return {q(empty.symbol), q(empty.title), q(empty.detail)};
}
QString HistoryPresenter::restoreLabel() const { return q(text().text("Restore")); }

QVariantList HistoryPresenter::rows() const {
  QVariantList list;
  if (!model_)
    return list;
  for (const HistoryRow &row :
       historyRows(model_->journal().batches(), model_->restoringBatches(), text()))
    list.append(QVariantMap{{"batch", q(row.id)},
                            {"summary", q(row.summary)},
                            {"names", q(row.names)},
                            {"commands", q(row.commands)},
                            {"date", q(row.date)},
                            {"state", QString::fromLatin1(stateName(row.state))},
                            {"stateText", q(row.stateText)},
                            {"notRestored", q(row.notRestored)},
                            {"restoring", row.restoring},
                            {"showsRestore", row.showsRestore}});
  return list;
}

void HistoryPresenter::reload() {
  rows_.refresh();
  emit changed();
}

void HistoryPresenter::appeared() { reload(); }

void HistoryPresenter::restore(const QString &batchID) {
  if (model_)
    model_->restoreBatch(batchID.toStdString());
}

} // namespace baylark
