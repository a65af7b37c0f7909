/*
 * Turns the model's projects into cards for QML and carries a card's button press back to the
 * model. Model signals lead to one rebuild, which computes the cards from current values, emits
 * changed() and then refreshes the row model that reads those same cards. Presses go the other
 * way: the card's path is looked up afresh in the model, so a press on a stale card does nothing.
 * The model is held through a QPointer; once it is gone, texts use a default context and the
 * buttons have no effect.
 */
#include "ProjectsPresenter.h"

#include <QStringList>

#include "CollectorFigures.h"
#include "Kit/QtText.h"
#include "Kit/QuickPalette.h"

namespace baylark {

ProjectsPresenter::ProjectsPresenter(AppModel &model, QObject *parent)
    : QObject(parent), model_(&model),
      cardRows_({"path", "name", "shownPath", "cardState", "hibernated", "symbol", "badge", "chips",
                 "lastChange", "size", "caption", "wakeNote"},
                "path", [this] { return cardMaps(); }) {
  // The first three signals change what the cards are computed from; the last one changes
  // refusedReason, which QML rereads on changed().
  for (auto signal : {&AppModel::projectsChanged, &AppModel::busyProjectsChanged,
                      &AppModel::treeChanged, &AppModel::removalsRefusedChanged})
    connect(model_, signal, this, &ProjectsPresenter::rebuild);
  // The model may already hold projects, and no signal would announce those.
  rebuild();
}

TextContext ProjectsPresenter::text() const {
  return model_ ? model_->textContext() : TextContext();
}

void ProjectsPresenter::rebuild() {
  if (!model_)
    return;
  // Assigned before the refresh below, because cardMaps() builds the rows from cards_.
  cards_ =
      projectCards(model_->projects(), model_->tree().get(), model_->busyProjects(),
                   model_->env().user->homeFolder(), model_->env().executor->wallClock(), text());
  emit changed();
  cardRows_.refresh();
}

QVariantList ProjectsPresenter::cardMaps() const {
  QVariantList list;
  for (const ProjectCard &card : cards_) {
    QStringList chips;
    for (const std::string &chip : card.chips)
      chips.append(q(chip));
    // These keys repeat the role names listed in the constructor, so a new field has to be added
    // in both places.
    list.append(QVariantMap{{"path", q(card.path)},
                            {"name", q(card.name)},
                            {"shownPath", q(card.shownPath)},
                            {"cardState", q(std::string(rawValue(card.state)))},
                            {"hibernated", card.hibernated},
                            {"symbol", q(card.symbol)},
                            {"badge", toQColor(Rgba::opaque(card.badge))},
                            {"chips", chips},
                            {"lastChange", q(card.lastChange)},
                            {"size", q(card.size)},
                            {"caption", q(card.caption)},
                            {"wakeNote", q(card.wakeNote)}});
  }
  return list;
}

QColor ProjectsPresenter::tint() const { return toQColor(Rgba::opaque(projectsTint)); }
QString ProjectsPresenter::title() const { return q(projectsTexts(text()).title); }
QString ProjectsPresenter::subtitle() const { return q(projectsTexts(text()).subtitle); }
Placeholder ProjectsPresenter::placeholder() const {
  const ProjectsTexts texts = projectsTexts(text());
  return {QStringLiteral("moon.zzz"), q(texts.emptyTitle), q(texts.emptyDetail)};
}
QString ProjectsPresenter::hibernateLabel() const { return q(projectsTexts(text()).hibernate); }
QString ProjectsPresenter::wakeLabel() const { return q(projectsTexts(text()).wake); }
QString ProjectsPresenter::wakeTooltip() const { return q(projectsTexts(text()).wakeTooltip); }
QString ProjectsPresenter::refusedReason() const {
  return model_ ? q(baylark::refusedReason(model_->removalsRefused())) : QString();
}

// The result points into the model's list and holds only until that list is replaced, so callers
// copy the project before they ask the model to act.
const DevProject *ProjectsPresenter::shownProject(const QString &path) const {
  if (!model_)
    return nullptr;
  const std::string key = path.toStdString();
  for (const DevProject &project : model_->projects())
    if (project.path == key && isShownProject(project, model_->tree().get()))
      return &project;
  return nullptr;
}

void ProjectsPresenter::hibernate(const QString &path) {
  const DevProject *project = shownProject(path);
  if (!project || project->hibernated || model_->removalsRefused())
    return;
  const DevProject asked = *project; // the model replaces its list while it works
  model_->hibernateProject(asked);
}

// Needs a hibernated project, the reverse of hibernate(), and is not held back by
// removalsRefused().
void ProjectsPresenter::wake(const QString &path) {
  const DevProject *project = shownProject(path);
  if (!project || !project->hibernated)
    return;
  const DevProject asked = *project;
  model_->wakeProject(asked);
}

} // namespace baylark
