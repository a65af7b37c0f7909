#pragma once
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include "AppModel.h"

namespace baylark {

// The welcome and access screens' texts and actions for QML.
class OnboardingPresenter : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QObject *model READ model WRITE setModel NOTIFY modelChanged)
  // Each point: symbol, tint, title, text.
  Q_PROPERTY(QVariantList welcomePoints READ welcomePoints NOTIFY modelChanged)
  Q_PROPERTY(QStringList accessSteps READ accessSteps NOTIFY modelChanged)
  // There is no settings pane to open for this access on Linux.
  Q_PROPERTY(bool canOpenSettings READ canOpenSettings CONSTANT)

public:
  using QObject::QObject;
  QObject *model() const { return model_; }
  void setModel(QObject *model);

  QVariantList welcomePoints() const;
  QStringList accessSteps() const;
  bool canOpenSettings() const { return false; }

  // The English text's translation.
  Q_INVOKABLE QString text(const QString &english) const;
  Q_INVOKABLE void getStarted();
  Q_INVOKABLE void startAccessWatch();
  Q_INVOKABLE void stopAccessWatch();
  // "Scan Without Full Access": limited mode on, then home.
  Q_INVOKABLE void continueWithoutAccess();

signals:
  void modelChanged();

private:
  QPointer<AppModel> model_;
};

} // namespace baylark
