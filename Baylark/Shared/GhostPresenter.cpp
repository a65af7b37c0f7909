/*
 * Turns the model's ghost report into card text and rows for QML, and passes the card's buttons on
 * to GhostCardActions. A change of the report or of the quitting holders emits changed, which
 * makes QML read the header again and rows_ rebuild itself through rows(). Nothing is cached here
 * except what icons_ may keep, so each read reflects the model at that moment. Once the model is
 * gone, the card reads as not shown and its rows are empty.
 */
#include "GhostPresenter.h"

#include "AppScanner.h"
#include "Kit/QtText.h"

namespace baylark {
namespace {

const char *kindName(GhostCard::Kind kind) {
  switch (kind) {
  case GhostCard::Kind::simulator:
    return "simulator";
  case GhostCard::Kind::system:
    return "system";
  case GhostCard::Kind::commandLine:
    return "commandLine";
  case GhostCard::Kind::application:
    break;
  }
  return "application";
}

} // namespace

GhostPresenter::GhostPresenter(AppModel &model, QObject *parent)
    : QObject(parent), model_(&model), actions_(std::make_unique<GhostCardActions>(model)),
      rows_({"pid", "name", "files", "size", "kind", "action", "tooltip", "quitting", "appPath",
             "iconSource"},
            "pid", [this] { return rows(); }) {
  // Both model signals matter: the first alters which groups there are, the second only a row's
  // action text and quitting flag.
  connect(model_, &AppModel::ghostReportChanged, this, &GhostPresenter::changed);
  connect(model_, &AppModel::quittingHoldersChanged, this, &GhostPresenter::changed);
  connect(this, &GhostPresenter::changed, &rows_, &RowListModel::refresh);
}

TextContext GhostPresenter::text() const {
  return (model_ ? model_->textContext() : TextContext());
}

bool GhostPresenter::shown() const { return model_ && GhostCard::isShown(model_->ghostReport()); }

QString GhostPresenter::headerTitle() const {
  // shown() has to come first, since it guards the dereference of both the model and the optional
  // report.
  return shown() ? q(GhostCard::headerTitle(*model_->ghostReport(), text())) : QString();
}

QString GhostPresenter::headerDetail() const { return q(GhostCard::headerDetail(text())); }

QVariantList GhostPresenter::rows() const {
  QVariantList list;
  if (!shown())
    return list;
  const TextContext words = text();
  for (const GhostGroup &group :
       GhostCard::rows(*model_->ghostReport(), AppScanner::ownBundleIdentifiers())) {
    // Quitting is tracked by pid, the same key that rows_ uses and that QML hands back to quit().
    const bool quitting = model_->quittingHolders().count(group.holder.pid) > 0;
    const GhostCard::Kind kind = GhostCard::kind(group.holder);
    list.append(QVariantMap{{"pid", group.holder.pid},
                            {"name", q(group.holder.displayName())},
                            {"files", q(GhostCard::filesText(group, words))},
                            {"size", q(GhostCard::sizeText(group, words))},
                            {"kind", QString(kindName(kind))},
                            {"action", q(GhostCard::actionText(group, quitting, words))},
                            {"tooltip", q(GhostCard::actionTooltip(kind, words))},
                            {"quitting", quitting},
                            {"appPath", q(group.holder.appPath.value_or(""))},
                            {"iconSource", icons_.source(group.holder.appPath.value_or(""))}});
  }
  return list;
}

void GhostPresenter::refresh() {
  if (actions_)
    actions_->refresh();
}

void GhostPresenter::quit(int pid) {
  if (!model_ || !actions_ || !model_->ghostReport())
    return;
  // The pid is looked up in the current report, so a click on a row whose holder has since left it
  // does nothing.
  for (const GhostGroup &group : model_->ghostReport()->groups)
    if (group.holder.pid == pid) {
      actions_->quit(group);
      return;
    }
}

void GhostPresenter::shutDownSimulators() {
  if (actions_)
    actions_->shutDownSimulators();
}

} // namespace baylark
