#pragma once
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <vector>

#include "AppModel.h"
#include "DownloadsFigures.h"
#include "Kit/QuickPlaceholder.h"
#include "Kit/QuickRows.h"

namespace baylark {

// The Downloads Cleanup screen for QML: the figures of DownloadsFigures over the model's
// findings, and the screen's actions handed to the model. Findings count only for the tree they
// were made on and each row's node is checked against it, so a row of an old index is dropped
// and never handed on. The window makes one over its model.
class DownloadsPresenter : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The window makes one downloads presenter over its model")
  Q_PROPERTY(bool showsAddAll READ showsAddAll NOTIFY changed)
  Q_PROPERTY(bool empty READ empty NOTIFY changed)
  Q_PROPERTY(QColor tint READ tint CONSTANT)
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString subtitle READ subtitle CONSTANT)
  Q_PROPERTY(QString addAllLabel READ addAllLabel CONSTANT)
  // The "Downloads look tidy" view.
  Q_PROPERTY(baylark::Placeholder placeholder READ placeholder CONSTANT)
  Q_PROPERTY(QString revealLabel READ revealLabel CONSTANT)
  Q_PROPERTY(QString trashLabel READ trashLabel CONSTANT)
  // Each group: kind, title, rows (each: node, name, sentence, size, symbol).
  Q_PROPERTY(QAbstractItemModel *groups READ groupModel CONSTANT)

public:
  explicit DownloadsPresenter(AppModel &model, QObject *parent = nullptr);

  bool showsAddAll() const { return screen_.showsAddAll; }
  bool empty() const { return screen_.empty; }
  QColor tint() const;
  QString title() const;
  QString subtitle() const;
  QString addAllLabel() const;
  Placeholder placeholder() const;
  QString revealLabel() const;
  QString trashLabel() const;
  RowListModel *groupModel() { return &groups_; }
  const DownloadsScreen &screen() const { return screen_; }

  // Adds every shown finding not collected yet, in one change of the Collector.
  Q_INVOKABLE void addAll();
  // A row's buttons; a node that is no shown row does nothing.
  Q_INVOKABLE void reveal(int node);
  Q_INVOKABLE void moveToTrash(int node);

signals:
  void changed();

private:
  TextContext text() const;
  void findingsChanged();
  void rebuild();
  bool isShownRow(int node) const;
  QVariantList groupRows() const;

  QPointer<AppModel> model_;
  // The tree the model's findings were last set for: after another tree came, they name nodes
  // of a tree no longer shown.
  std::weak_ptr<ScanTree> findingsTree_;
  std::vector<DownloadsHygiene::Finding> shown_;
  DownloadsScreen screen_;
  RowListModel groups_;
};

} // namespace baylark
