/*
 * Fills History's list from the model's journal and passes restores back to the model. reload()
 * has the executor put the batch ids in order and hands the result to rows_, which then calls
 * row() for the batches a view asks about.
 */
#include "HistoryPresenter.h"

#include "HistoryFigures.h"
#include "Kit/QtText.h"
#include "Kit/QuickPalette.h"

namespace baylark {

HistoryPresenter::HistoryPresenter(AppModel &model, QObject *parent)
    : QObject(parent), model_(&model), rows_([this](const std::string &id) { return row(id); }) {
  // Changes that come while no view watches are dropped; appeared() reloads and so catches up.
  for (auto signal : {&AppModel::journalOpened, &AppModel::journalGenerationChanged,
                      &AppModel::restoringBatchesChanged})
    connect(model_, signal, this, [this] {
      if (rows_.isWatched())
        reload();
    });
}

HistoryPresenter::~HistoryPresenter() = default;

TextContext HistoryPresenter::text() const {
  return model_ ? model_->textContext() : TextContext();
}

Placeholder HistoryPresenter::placeholder() const {
  const HistoryEmptyState empty = historyEmptyState(text());
  return {q(empty.symbol), q(empty.title), q(empty.detail)};
}
QString HistoryPresenter::restoreLabel() const { return q(text().text("Restore")); }
QString HistoryPresenter::title() const { return q(historyHeading(text()).title); }
QString HistoryPresenter::subtitle() const { return q(historyHeading(text()).subtitle); }
QString HistoryPresenter::symbol() const { return q(historyHeading(text()).symbol); }
QColor HistoryPresenter::tint() const {
  return toQColor(Rgba::opaque(historyHeading(text()).tint));
}

std::optional<HistoryRow> HistoryPresenter::row(const std::string &id) const {
  const auto journal = model_ ? model_->openedJournal() : nullptr;
  const auto batch = journal ? journal->batch(id) : std::nullopt;
  if (!batch)
    return std::nullopt;
  // A batch can only have come through model_, so it needs no second null check.
  return historyRow(*batch, model_->restoringBatches().count(id) > 0, text());
}

void HistoryPresenter::reload() {
  const auto journal = model_ ? model_->openedJournal() : nullptr;
  if (!journal)
    return; // read once the journal is open
  const int asked = ++*asked_;
  model_->env().executor->run(
      TaskPriority::userInitiated,
      [journal](const CancelToken &) { return historyOrder(journal->batchDates()); },
      [self = QPointer<HistoryPresenter>(this), asked,
       latest = std::weak_ptr<int>(asked_)](std::vector<std::string> order) {
        // With reloads 4 and 5 both under way, asked_ reads 5, so the result of 4 is dropped
        // whichever ends first. A presenter that is gone fails the null tests.
        const auto current = latest.lock();
        if (!self || !current || *current != asked)
          return;
        self->read_ = true;
        // setOrder() drops the made rows even when the order is unchanged, which is how a change
        // of the restoring set reaches them.
        self->rows_.setOrder(std::move(order));
        emit self->changed();
      });
}

void HistoryPresenter::appeared() { reload(); }

void HistoryPresenter::restore(const QString &batchID) {
  if (model_)
    model_->restoreBatch(batchID.toStdString());
}

} // namespace baylark
