#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include "AppModel.h"
#include "Kit/QuickPlaceholder.h"
#include "Kit/QuickRows.h"
#include "SystemDataFigures.h"

namespace baylark {

// The startup disk's usage line for QML ("<used> used of <capacity> · <free> free"), its figures
// apart so the view sets them in bold; all empty without a reconciliation.
struct DiskUsage {
  Q_GADGET
  QML_VALUE_TYPE(diskUsage)
  Q_PROPERTY(QString used MEMBER used)
  Q_PROPERTY(QString usedOf MEMBER usedOf)
  Q_PROPERTY(QString capacity MEMBER capacity)
  Q_PROPERTY(QString separator MEMBER separator)
  Q_PROPERTY(QString free MEMBER free)
  Q_PROPERTY(QString freeWord MEMBER freeWord)

public:
  DiskUsage() = default;
  explicit DiskUsage(const DiskUsageLine &line);

  QString used, usedOf, capacity, separator, free, freeWord;
};

// The System Data screen for QML: its state, the bar's parts and rows and the explanations,
// from the model's reconciliation. The screen's appearance asks the model for a reconciliation
// when none is held or the held one counted other scanned bytes than a request would now.
class SystemDataPresenter : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The window makes one System Data presenter over its model")
  Q_PROPERTY(State state READ state NOTIFY changed)
  // The failure: its symbol, title and the error.
  Q_PROPERTY(baylark::Placeholder placeholder READ placeholder NOTIFY changed)
  Q_PROPERTY(baylark::DiskUsage usage READ usage NOTIFY changed)
  Q_PROPERTY(QVariantList explanations READ explanations NOTIFY changed)
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString subtitle READ subtitle CONSTANT)
  Q_PROPERTY(QString loadingText READ loadingText CONSTANT)
  Q_PROPERTY(QString diskTitle READ diskTitle CONSTANT)
  Q_PROPERTY(QString whyTitle READ whyTitle CONSTANT)
  Q_PROPERTY(QAbstractItemModel *parts READ partModel CONSTANT)

public:
  enum class State { Loading, Failed, Loaded };
  Q_ENUM(State)

  explicit SystemDataPresenter(AppModel &model, QObject *parent = nullptr);

  State state() const;
  Placeholder placeholder() const;
  DiskUsage usage() const;
  QVariantList explanations() const;
  QString title() const;
  QString subtitle() const;
  QString loadingText() const;
  QString diskTitle() const;
  QString whyTitle() const;
  RowListModel *partModel() { return &parts_; }

  // The segments of a bar `width` points wide, in the parts' order: {x, width} each, and the
  // track's {x, width} last.
  Q_INVOKABLE QVariantList barLayout(double width) const;
  // Each time the screen is shown.
  Q_INVOKABLE void appeared();

signals:
  void changed();

private:
  void reload();
  QVariantList partRows() const;
  TextContext text() const;

  QPointer<AppModel> model_;
  RowListModel parts_;
};

} // namespace baylark
