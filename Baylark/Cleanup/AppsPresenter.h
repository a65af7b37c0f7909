#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "AppModel.h"
#include "AppsFigures.h"
#include "Kit/EntryIcons.h"
#include "Kit/QuickConfirmation.h"
#include "Kit/QuickPlaceholder.h"
#include "Kit/QuickRows.h"
#include "RunningSnapshot.h"

namespace baylark {

// The Uninstall Apps screen for QML: the screen's own state (query, order, filter, the expanded
// row, the switched-off leftovers, the app waiting for confirmation), every figure of AppsFigures
// over the model, and the screen's actions handed to the model. The window makes one over its
// model; the state lives as long as the window and is never stored.
class AppsPresenter : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The window makes one apps presenter over its model")
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY changed)
  // The position of the order among sortLabels: size, name, last use.
  Q_PROPERTY(int sort READ sort WRITE setSort NOTIFY changed)
  Q_PROPERTY(QStringList sortLabels READ sortLabels NOTIFY changed)
  Q_PROPERTY(bool unusedOnly READ unusedOnly WRITE setUnusedOnly NOTIFY changed)
  Q_PROPERTY(QString countsText READ countsText NOTIFY changed) // empty: hidden
  Q_PROPERTY(QString footerText READ footerText NOTIFY changed) // empty: hidden
  Q_PROPERTY(Content content READ content NOTIFY changed)
  Q_PROPERTY(baylark::Placeholder placeholder READ placeholder NOTIFY changed)
  // Each row: path, name, version, appStore, running, leftBehind, lastUse, size, sizeKnown,
  // expanded, accessibleLabel, accessibleHint, iconSource.
  Q_PROPERTY(QAbstractItemModel *apps READ appRowModel CONSTANT)
  // The expanded row's panel.
  Q_PROPERTY(QString expandedPath READ expandedPath NOTIFY changed)
  Q_PROPERTY(Panel panelState READ panelState NOTIFY changed)
  Q_PROPERTY(QString panelText READ panelText NOTIFY changed)
  // Each leftover: path, kind, shownPath, size, checked, enabled, review.
  Q_PROPERTY(QAbstractItemModel *leftovers READ leftoverModel CONSTANT)
  // Above the list, when it holds entries listed for review; empty: hidden.
  Q_PROPERTY(QString reviewNote READ reviewNote NOTIFY changed)
  Q_PROPERTY(QString totalText READ totalText NOTIFY changed)
  Q_PROPERTY(QString uninstallLabel READ uninstallLabel NOTIFY changed)
  Q_PROPERTY(bool panelUninstalling READ panelUninstalling NOTIFY changed)
  // The confirmation before an uninstall.
  Q_PROPERTY(baylark::Confirmation confirmation READ confirmation NOTIFY changed)

public:
  // What the screen shows: the loading view, the unavailable view or the list of apps.
  enum class Content { Loading, Unavailable, Apps };
  Q_ENUM(Content)
  // The leftovers panel of the expanded app: still looking, another copy keeps them, none left,
  // or the list of leftovers.
  enum class Panel { Looking, AnotherCopy, Empty, Leftovers };
  Q_ENUM(Panel)

  explicit AppsPresenter(AppModel &model, QObject *parent = nullptr);

  bool loading() const;
  QString query() const { return QString::fromStdString(state_.query); }
  void setQuery(const QString &query);
  int sort() const;
  void setSort(int sort);
  QStringList sortLabels() const;
  bool unusedOnly() const { return state_.unusedOnly; }
  void setUnusedOnly(bool on);
  QString countsText() const;
  QString footerText() const;
  Content content() const;
  Placeholder placeholder() const;
  RowListModel *appRowModel() { return &appRows_; }
  QString expandedPath() const;
  Panel panelState() const;
  QString panelText() const;
  RowListModel *leftoverModel() { return &leftoverRows_; }
  QString totalText() const;
  QString reviewNote() const;
  QString uninstallLabel() const;
  bool panelUninstalling() const;
  const Confirmation &confirmation() const { return confirmation_; }

  // The rows as plain values (the list models read these).
  QVariantList appRows() const;
  QVariantList leftoverRows() const;
  const AppsScreenState &state() const { return state_; }

  // Every time the screen shows: an unforced load.
  Q_INVOKABLE void appeared();
  // The header's Refresh: a forced load, nothing while one runs.
  Q_INVOKABLE void refresh();
  // A click on a row: collapses it when expanded, else expands it (collapsing any other) and
  // asks the model for its leftovers.
  Q_INVOKABLE void toggle(const QString &path);
  // A leftover's checkbox; an administrator's item stays off whatever is asked, and one listed
  // for review is off until switched on.
  Q_INVOKABLE void setLeftoverOn(const QString &path, bool on);
  // The panel's Uninstall: asks for the confirmation of the app's uninstall.
  Q_INVOKABLE void requestUninstall(const QString &path);
  // The confirmation's destructive button: collapses the row and hands the app and its planned
  // leftovers, as they are now, to the model.
  Q_INVOKABLE void confirmUninstall();
  // Every other way of closing the confirmation.
  Q_INVOKABLE void cancelUninstall();
  // The panel's "Reveal in Files": the app's folder, AppImage or desktop entry.
  Q_INVOKABLE void reveal(const QString &path);

signals:
  void changed();

private:
  TextContext text() const;
  double now() const;
  const InstalledApp *listed(const std::string &path) const;
  const InstalledApp *expandedApp() const;
  // The model or the state changed: every figure and row computed again.
  void rebuild();
  // An expanded panel whose entry the model dropped (a reload) asks for it again.
  void askAgainForLeftovers();

  QPointer<AppModel> model_;
  AppsScreenState state_;
  RunningSnapshot running_;
  std::vector<AppRow> rows_;
  std::vector<std::string> rowEntries_; // each row's desktop entry, for its icon
  AppsContent content_;
  Confirmation confirmation_;
  mutable EntryIcons icons_;
  RowListModel appRows_;
  RowListModel leftoverRows_;
};

} // namespace baylark
