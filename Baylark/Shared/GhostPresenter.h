#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <map>
#include <memory>

#include "AppModel.h"
#include "GhostCard.h"
#include "Kit/EntryIcons.h"
#include "Kit/QuickRows.h"

namespace baylark {

// The ghost-space card for QML: the model's report as rows, and the card's actions. The window
// holds one, which the home and category screens share.
class GhostPresenter : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The window makes one ghost-space presenter over its model")
  Q_PROPERTY(bool shown READ shown NOTIFY changed)
  Q_PROPERTY(QString headerTitle READ headerTitle NOTIFY changed)
  Q_PROPERTY(QString headerDetail READ headerDetail NOTIFY changed)
  // Each row: pid, name, files, size, kind ("simulator", "system", "commandLine",
  // "application"), action, tooltip, quitting, appPath, iconSource.
  Q_PROPERTY(QAbstractItemModel *rows READ rowModel CONSTANT)

public:
  // The card's actions go through the model's services.
  explicit GhostPresenter(AppModel &model, QObject *parent = nullptr);

  bool shown() const;
  QString headerTitle() const;
  QString headerDetail() const;
  QVariantList rows() const;
  RowListModel *rowModel() { return &rows_; }

  Q_INVOKABLE void refresh();
  Q_INVOKABLE void quit(int pid);
  Q_INVOKABLE void shutDownSimulators();

signals:
  void changed();

private:
  TextContext text() const;

  QPointer<AppModel> model_;
  std::unique_ptr<GhostCardActions> actions_;
  mutable EntryIcons icons_;
  RowListModel rows_;
};

} // namespace baylark
