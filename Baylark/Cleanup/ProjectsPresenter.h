#pragma once
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <vector>

#include "AppModel.h"
#include "Kit/QuickPlaceholder.h"
#include "Kit/QuickRows.h"
#include "ProjectsFigures.h"

namespace baylark {

// The Projects screen for QML: one card per project of the model that belongs to the shown
// tree, with the figures of ProjectsFigures, and Hibernate and Wake Up handed to the model with
// the model's own copy of the project. The window makes one over its model.
class ProjectsPresenter : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The window makes one projects presenter over its model")
  Q_PROPERTY(bool empty READ empty NOTIFY changed)
  Q_PROPERTY(QColor tint READ tint CONSTANT)
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString subtitle READ subtitle CONSTANT)
  Q_PROPERTY(baylark::Placeholder placeholder READ placeholder CONSTANT)
  Q_PROPERTY(QString hibernateLabel READ hibernateLabel CONSTANT)
  Q_PROPERTY(QString wakeLabel READ wakeLabel CONSTANT)
  Q_PROPERTY(QString wakeTooltip READ wakeTooltip CONSTANT)
  // Why Hibernate cannot be pressed (nothing may be removed while the settings cannot be read
  // whole, as the Collector's free-up buttons say); empty when it can.
  Q_PROPERTY(QString refusedReason READ refusedReason NOTIFY changed)
  // Each card: path, name, shownPath, cardState (busy, dormant, hibernated), hibernated, symbol,
  // badge, chips, lastChange, size, caption.
  Q_PROPERTY(QAbstractItemModel *cards READ cardModel CONSTANT)

public:
  explicit ProjectsPresenter(AppModel &model, QObject *parent = nullptr);

  bool empty() const { return cards_.empty(); }
  QColor tint() const;
  QString title() const;
  QString subtitle() const;
  Placeholder placeholder() const;
  QString hibernateLabel() const;
  QString wakeLabel() const;
  QString wakeTooltip() const;
  QString refusedReason() const;
  RowListModel *cardModel() { return &cardRows_; }
  const std::vector<ProjectCard> &cards() const { return cards_; }

  // A card's button, by the card's path; a path that is no shown card does nothing.
  Q_INVOKABLE void hibernate(const QString &path);
  Q_INVOKABLE void wake(const QString &path);
  // The settings window, where the settings file that cannot be read whole is named.
  Q_INVOKABLE void openSettings() { emit settingsRequested(); }

signals:
  void changed();
  void settingsRequested();

private:
  TextContext text() const;
  void rebuild();
  // The model's project of a shown card, or nothing.
  const DevProject *shownProject(const QString &path) const;
  QVariantList cardMaps() const;

  QPointer<AppModel> model_;
  std::vector<ProjectCard> cards_;
  RowListModel cardRows_;
};

} // namespace baylark
