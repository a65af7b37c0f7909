#pragma once
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include "AppModel.h"
#include "Kit/QuickRows.h"

namespace baylark {

// The welcome and access screens' texts and actions for QML. The window makes one for its model.
class OnboardingPresenter : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The window makes one onboarding presenter over its model")
  // Each point: symbol, tint, title, text.
  Q_PROPERTY(QAbstractItemModel *welcomePoints READ welcomePointRows CONSTANT)
  Q_PROPERTY(QStringList accessSteps READ accessSteps CONSTANT)
  // There is no settings pane to open for this access on Linux.
  Q_PROPERTY(bool canOpenSettings READ canOpenSettings CONSTANT)

public:
  explicit OnboardingPresenter(AppModel &model, QObject *parent = nullptr);

  QVariantList welcomePoints() const;
  RowListModel *welcomePointRows() { return &welcomePoints_; }
  QStringList accessSteps() const;
  bool canOpenSettings() const { return false; }

  Q_INVOKABLE void getStarted();
  Q_INVOKABLE void startAccessWatch();
  Q_INVOKABLE void stopAccessWatch();
  // "Scan Without Full Access": limited mode on, then home.
  Q_INVOKABLE void continueWithoutAccess();

private:
  QString text(const std::string &english) const;

  QPointer<AppModel> model_;
  RowListModel welcomePoints_;
};

} // namespace baylark
