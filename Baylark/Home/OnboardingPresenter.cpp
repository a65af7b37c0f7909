#include "OnboardingPresenter.h"

#include <QColor>

#include "Kit/Wording.h"
#include "Onboarding.h"

namespace baylark {

void OnboardingPresenter::setModel(QObject *model) {
  model_ = qobject_cast<AppModel *>(model);
  emit modelChanged();
}

QString OnboardingPresenter::text(const QString &english) const {
  return QString::fromStdString(
      (model_ ? model_->textContext() : TextContext()).text(english.toStdString()));
}

QVariantList OnboardingPresenter::welcomePoints() const {
  QVariantList list;
  for (const Onboarding::Point &point : Onboarding::welcomePoints())
    list.append(
        QVariantMap{{"symbol", QString::fromStdString(point.symbol)},
                    {"tint", QColor::fromRgbF(point.tint.red, point.tint.green, point.tint.blue)},
                    {"title", text(QString::fromStdString(point.title))},
                    {"text", text(QString::fromStdString(point.text))}});
  return list;
}

QStringList OnboardingPresenter::accessSteps() const {
  QStringList list;
  for (const std::string &step : Onboarding::accessSteps())
    list.append(text(QString::fromStdString(step)));
  return list;
}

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
  if (!model_)
    return;
  model_->setLimitedMode(true);
  model_->continueWithoutAccess();
}

} // namespace baylark
