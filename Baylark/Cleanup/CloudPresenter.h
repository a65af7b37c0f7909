#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <string>
#include <vector>

#include "AppModel.h"
#include "CloudFigures.h"
#include "Kit/QtText.h"
#include "Kit/QuickConfirmation.h"
#include "Kit/QuickPlaceholder.h"
#include "Kit/QuickRows.h"

namespace baylark {

// The Keep in the Cloud screen for QML: the screen's own state (filter, the open root, the
// removal waiting for confirmation), every figure of CloudFigures over the model, and the
// screen's actions handed to the model. Roots and folders reach QML as keys (their bytes
// percent-encoded), so a name with a line break or bytes that are no UTF-8 comes back intact.
// The window makes one over its model; the state lives as long as the window, never stored.
class CloudPresenter : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The window makes one cloud presenter over its model")
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
  Q_PROPERTY(QString filterLabel READ filterLabel NOTIFY changed)
  // The position of the filter among filterLabels: any time, 30 days, 90 days, 1 year.
  Q_PROPERTY(int filter READ filter WRITE setFilter NOTIFY changed)
  Q_PROPERTY(QStringList filterLabels READ filterLabels NOTIFY changed)
  // The filter and the footer: not over the empty state.
  Q_PROPERTY(bool controlsShown READ controlsShown NOTIFY changed)
  Q_PROPERTY(Notice notice READ notice NOTIFY changed)
  Q_PROPERTY(baylark::Placeholder placeholder READ placeholder NOTIFY changed)
  // The gate's settings button: this system has no pane that grants the access.
  Q_PROPERTY(bool settingsButtonShown READ settingsButtonShown CONSTANT)
  Q_PROPERTY(bool scanning READ scanning NOTIFY changed)
  Q_PROPERTY(QString busyText READ busyText NOTIFY changed)
  Q_PROPERTY(QString footerText READ footerText NOTIFY changed)
  Q_PROPERTY(QString removeAllLabel READ removeAllLabel NOTIFY changed)
  Q_PROPERTY(QString removeOneLabel READ removeOneLabel NOTIFY changed)
  Q_PROPERTY(QString cancelLabel READ cancelLabel NOTIFY changed)
  // Each card: key, name, symbol, checking, status, uploading, size, evicting, expanded,
  // expandLabel, folders (each: key, name, symbol, count, size).
  Q_PROPERTY(QAbstractItemModel *cards READ cardModel CONSTANT)
  Q_PROPERTY(baylark::Confirmation confirmation READ confirmation NOTIFY changed)

public:
  // The notice over the list: none, the access gate, or no cloud folders found.
  enum class Notice { NoNotice, AccessGate, NoRoots };
  Q_ENUM(Notice)

  explicit CloudPresenter(AppModel &model, QObject *parent = nullptr);

  QString title() const { return q(texts_.title); }
  QString subtitle() const { return q(texts_.subtitle); }
  QString filterLabel() const { return q(texts_.filterLabel); }
  int filter() const;
  void setFilter(int position);
  QStringList filterLabels() const;
  bool controlsShown() const { return controlsShown_; }
  Notice notice() const;
  // The notice's symbol, title and message.
  const Placeholder &placeholder() const { return placeholder_; }
  bool settingsButtonShown() const { return false; }
  bool scanning() const;
  QString busyText() const { return q(texts_.busy); }
  QString footerText() const { return q(texts_.footer); }
  QString removeAllLabel() const { return q(texts_.removeAll); }
  QString removeOneLabel() const { return q(texts_.removeOne); }
  QString cancelLabel() const { return q(texts_.cancel); }
  RowListModel *cardModel() { return &cardRows_; }
  const Confirmation &confirmation() const { return confirmation_; }

  // The cards as plain values (the list model reads these).
  const std::vector<CloudCard> &cardValues() const { return cards_; }
  QVariantList cardRows() const;
  const CloudScreenState &state() const { return state_; }
  // A root's or folder's key for QML, and back.
  static QString keyOf(const std::string &bytes);
  static std::string bytesOf(const QString &key);

  // Every time the screen shows: a load, only with access.
  Q_INVOKABLE void appeared();
  // The expand button: closes the open root, else opens this one (closing any other).
  Q_INVOKABLE void toggle(const QString &key);
  // "Remove Downloads" of a card: asks for every evictable item of the root.
  Q_INVOKABLE void requestRemoval(const QString &key);
  // "Remove Download" of a folder row ("" is the files at the top level).
  Q_INVOKABLE void requestFolderRemoval(const QString &key, const QString &folderKey);
  // The confirmation's "Remove Downloads": the selection taken now, with the filter as it is,
  // handed to the model. Nothing when the root lost its scan or nothing is selected.
  Q_INVOKABLE void confirmRemoval();
  // Every other way of closing the confirmation.
  Q_INVOKABLE void cancelRemoval();

signals:
  void changed();

private:
  TextContext text() const;
  double now() const;
  const CloudRoot *listedRoot(const std::string &path) const;
  // The model or the state changed: one evaluation, every figure and card again.
  void rebuild();

  QPointer<AppModel> model_;
  CloudScreenState state_;
  CloudTexts texts_;
  bool controlsShown_ = false;
  CloudNotice notice_ = CloudNotice::none;
  Placeholder placeholder_;
  Confirmation confirmation_;
  std::vector<CloudCard> cards_;
  RowListModel cardRows_;
};

} // namespace baylark
