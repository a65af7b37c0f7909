#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include "AppModel.h"
#include "Kit/QuickPlaceholder.h"
#include "Kit/QuickRows.h"

namespace baylark {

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
  Q_PROPERTY(QString usedText READ usedText NOTIFY changed)
  Q_PROPERTY(QString usedOf READ usedOf NOTIFY changed)
  Q_PROPERTY(QString capacityText READ capacityText NOTIFY changed)
  Q_PROPERTY(QString separator READ separator NOTIFY changed)
  Q_PROPERTY(QString freeText READ freeText NOTIFY changed)
  Q_PROPERTY(QString freeWord READ freeWord NOTIFY changed)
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
  QString usedText() const;
  QString usedOf() const;
  QString capacityText() const;
  QString separator() const;
  QString freeText() const;
  QString freeWord() const;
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
