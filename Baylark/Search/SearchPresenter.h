#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "AppModel.h"
#include "Kit/QuickRows.h"

namespace baylark {

// The name search for QML: the toolbar field's query is the model's own, the results are read
// again whenever the hits or the tree move. A click reveals the hit in the map.
class SearchPresenter : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The window makes one Search presenter over its model")
  Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
  Q_PROPERTY(QString prompt READ prompt CONSTANT)
  Q_PROPERTY(QString countText READ countText NOTIFY changed)
  Q_PROPERTY(QString caption READ caption CONSTANT)
  Q_PROPERTY(QAbstractItemModel *rows READ rowModel CONSTANT)

public:
  explicit SearchPresenter(AppModel &model, QObject *parent = nullptr);

  QString query() const;
  // Only the model's query is written; the model trims, waits and searches.
  void setQuery(const QString &value);
  QString prompt() const;
  QString countText() const { return countText_; }
  QString caption() const;
  RowListModel *rowModel() { return &rows_; }

  // A hit of a tree that is gone does nothing.
  Q_INVOKABLE void reveal(int node);

signals:
  void queryChanged();
  void changed();

private:
  void reload();
  QVariantList rows();

  QPointer<AppModel> model_;
  RowListModel rows_;
  QString countText_;
};

} // namespace baylark
