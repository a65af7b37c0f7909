/*
 * Shows the model's reconciliation to QML as a state, a usage line, part rows, bar segments and
 * explanations. Only the rows are kept, in parts_; the other getters work from the model each time
 * they are read. A change of the reconciliation or its error runs reload, which refreshes the rows
 * and then emits changed so that the view reads the rest. partRows and barLayout both build their
 * list with systemDataParts, which keeps segments and rows in the same order.
 */
#include "SystemDataPresenter.h"

#include "Kit/QtText.h"
#include "Kit/QuickPalette.h"
#include "SystemDataFigures.h"

namespace baylark {

// These field names match the keys partRows fills, and a change to one needs the same change in
// the other.
SystemDataPresenter::SystemDataPresenter(AppModel &model, QObject *parent)
    : QObject(parent), model_(&model),
      parts_({"id", "title", "detail", "size", "tooltip", "color", "segmentOpacity"}, "id",
             [this] { return partRows(); }) {
  for (auto signal : {&AppModel::reconciliationChanged, &AppModel::reconciliationErrorChanged})
    connect(model_, signal, this, &SystemDataPresenter::reload);
}

TextContext SystemDataPresenter::text() const {
  return model_ ? model_->textContext() : TextContext();
}

// Rows go first, so a view that answers changed by asking for the bar layout already has the rows
// that belong to it.
void SystemDataPresenter::reload() {
  parts_.refresh();
  emit changed();
}

// Reloads whether or not a request was made, so figures already held show at once.
void SystemDataPresenter::appeared() {
  if (model_)
    reconcileOnAppear(*model_);
  reload();
}

SystemDataPresenter::State SystemDataPresenter::state() const {
  const bool held = model_ && model_->reconciliation();
  switch (systemDataState(held, model_ && model_->reconciliationError())) {
  case SystemDataState::loading:
    return State::Loading;
  case SystemDataState::failed:
    return State::Failed;
  case SystemDataState::loaded:
    // Leaves the switch for the return below it, which gives the function a result on every path
    // without a default case.
    break;
  }
  return State::Loaded;
}

// The symbol and title are filled in any state; only the detail depends on an error being held.
Placeholder SystemDataPresenter::placeholder() const {
  const SystemDataTexts texts = systemDataTexts(text());
  return {q(texts.failureSymbol), q(texts.failureTitle),
          model_ && model_->reconciliationError() ? *model_->reconciliationError() : QString()};
}

// An empty list without a reconciliation, which clears the rows on the next refresh.
QVariantList SystemDataPresenter::partRows() const {
  QVariantList list;
  if (!model_ || !model_->reconciliation())
    return list;
  for (const SystemDataPart &part :
       systemDataParts(*model_->reconciliation(), model_->env().startupTarget().name, text()))
    list.append(QVariantMap{{"id", q(part.id)},
                            {"title", q(part.title)},
                            {"detail", q(part.detail)},
                            {"size", q(part.size)},
                            {"tooltip", q(part.tooltip)},
                            {"color", toQColor(Rgba::opaque(part.color))},
                            {"segmentOpacity", part.segmentOpacity}});
  return list;
}

// With a reconciliation the list is one longer than the parts, for the track. Without one it is
// empty and has no track entry either, so the last entry can't be taken unchecked.
QVariantList SystemDataPresenter::barLayout(double width) const {
  QVariantList list;
  if (!model_ || !model_->reconciliation())
    return list;
  const Reconciliation &held = *model_->reconciliation();
  std::vector<uint64_t> bytes;
  for (const SystemDataPart &part :
       systemDataParts(held, model_->env().startupTarget().name, text()))
    bytes.push_back(part.bytes);
  // The namespace is needed: inside the class, the member of the same name hides the free
  // function.
  const BarLayout layout = baylark::barLayout(bytes, held.containerCapacity, width);
  for (const BarSegment &segment : layout.segments)
    list.append(QVariantMap{{"x", segment.x}, {"width", segment.width}});
  list.append(QVariantMap{{"x", layout.trackX}, {"width", layout.trackWidth}});
  return list;
}

DiskUsage::DiskUsage(const DiskUsageLine &line)
    : used(q(line.used)), usedOf(q(line.usedOf)), capacity(q(line.capacity)),
      separator(q(line.separator)), free(q(line.free)), freeWord(q(line.freeWord)) {}

DiskUsage SystemDataPresenter::usage() const {
  if (!model_ || !model_->reconciliation())
    return {};
  return DiskUsage(diskUsageLine(*model_->reconciliation(), text()));
}

QVariantList SystemDataPresenter::explanations() const {
  QVariantList list;
  // The explanations exist before any reconciliation does; the snapshot count is then 0.
  const size_t snapshots =
      model_ && model_->reconciliation() ? model_->reconciliation()->snapshots.size() : 0;
  for (const SystemDataExplanation &row : systemDataExplanations(snapshots, text()))
    list.append(
        QVariantMap{{"symbol", q(row.symbol)}, {"title", q(row.title)}, {"text", q(row.text)}});
  return list;
}

// These titles are CONSTANT properties, so changed does not make a binding read them again.
QString SystemDataPresenter::title() const { return q(systemDataTexts(text()).title); }
QString SystemDataPresenter::subtitle() const { return q(systemDataTexts(text()).subtitle); }
QString SystemDataPresenter::loadingText() const { return q(systemDataTexts(text()).loading); }
QString SystemDataPresenter::diskTitle() const { return q(systemDataTexts(text()).disk); }
QString SystemDataPresenter::whyTitle() const { return q(systemDataTexts(text()).whyTitle); }

} // namespace baylark
