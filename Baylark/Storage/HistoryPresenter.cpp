#include "HistoryPresenter.h"

#include "HistoryFigures.h"

namespace baylark {

namespace {

QString qs(const std::string &text) { return QString::fromStdString(text); }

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

QString HistoryPresenter::emptyTitle() const { return qs(historyEmptyState(text()).title); }
QString HistoryPresenter::emptySymbol() const { return qs(historyEmptyState(text()).symbol); }
QString HistoryPresenter::emptyDetail() const { return qs(historyEmptyState(text()).detail); }
QString HistoryPresenter::restoreLabel() const { return qs(text().text("Restore")); }

QVariantList HistoryPresenter::rows() const {
  QVariantList list;
  if (!model_)
    return list;
  for (const HistoryRow &row :
       historyRows(model_->journal().batches(), model_->restoringBatches(), text()))
    list.append(QVariantMap{{"batch", qs(row.id)},
                            {"summary", qs(row.summary)},
                            {"names", qs(row.names)},
                            {"commands", qs(row.commands)},
                            {"date", qs(row.date)},
                            {"state", QString::fromLatin1(stateName(row.state))},
                            {"stateText", qs(row.stateText)},
                            {"notRestored", qs(row.notRestored)},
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
