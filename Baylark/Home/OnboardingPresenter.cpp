/*
 * Gives QML the onboarding texts in the user's language and passes the screens' actions to the
 * model. The welcome points are served through a row model that calls back into `welcomePoints`,
 * so a refresh after a catalog change rebuilds them with the new rule count.
 */
#include "OnboardingPresenter.h"

#include <QColor>

#include "Kit/Wording.h"
#include "Onboarding.h"

namespace baylark {

// `model_` is declared before `welcomePoints_` and so is set first; the row model's callback needs
// it.
OnboardingPresenter::OnboardingPresenter(AppModel &model, QObject *parent)
    : QObject(parent), model_(&model),
      welcomePoints_({"symbol", "tint", "title", "text"}, {}, [this] { return welcomePoints(); }) {
  // The rule count is the catalog's own, which an update of the feed may change.
  connect(model_, &AppModel::catalogChanged, &welcomePoints_, &RowListModel::refresh);
}

QString OnboardingPresenter::text(const std::string &english) const {
  return QString::fromStdString(model_->textContext().text(english));
}

// The map keys must match the role names given to the row model in the constructor. The rule count
// is offered to each point, and a text without a placeholder ignores it.
QVariantList OnboardingPresenter::welcomePoints() const {
  QVariantList list;
  for (const Onboarding::Point &point : Onboarding::welcomePoints())
    list.append(
        QVariantMap{{"symbol", QString::fromStdString(point.symbol)},
                    {"tint", QColor::fromRgbF(point.tint.red, point.tint.green, point.tint.blue)},
                    {"title", text(point.title)},
                    {"text", QString::fromStdString(model_->textContext().format(
                                 point.text, {std::to_string(ruleCount())}))}});
  return list;
}

// Without a catalog the count is 0, and the text shows that 0.
size_t OnboardingPresenter::ruleCount() const {
  return model_->catalog() ? model_->catalog()->rules.size() : 0;
}

// The order matters, since the screen numbers the steps by position.
QStringList OnboardingPresenter::accessSteps() const {
  QStringList list;
  for (const std::string &step : Onboarding::accessSteps())
    list.append(text(step));
  return list;
}

// `model_` is a QPointer, which turns null when the model is destroyed; this action and those
// below then do nothing.
void OnboardingPresenter::getStarted() {
  if (model_)
    model_->getStarted();
}

void OnboardingPresenter::startAccessWatch() {
  if (model_)
    model_->startAccessWatch();
}

void OnboardingPresenter::stopAccessWatch() {
  if (model_)
    model_->stopAccessWatch();
}

void OnboardingPresenter::continueWithoutAccess() {
  if (model_)
    model_->continueWithoutAccess();
}

} // namespace baylark
