#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>

#include "AppModel.h"
#include "Kit/Wording.h"
#include "Prefs.h"
#include "StorageHistory.h"

namespace baylark {

class StorageMonitor;

// The home screen's figures and texts for QML, derived from the model (and the monitor's
// history) whenever they change; its actions are the model's.
class HomePresenter : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QObject *model READ model WRITE setModel NOTIFY modelChanged)
  Q_PROPERTY(bool hasVolume READ hasVolume NOTIFY changed)
  Q_PROPERTY(QString volumePath READ volumePath NOTIFY changed)
  Q_PROPERTY(double usedFraction READ usedFraction NOTIFY changed)
  Q_PROPERTY(double gradientSpan READ gradientSpan NOTIFY changed)
  Q_PROPERTY(QString usedText READ usedText NOTIFY changed)
  Q_PROPERTY(QString ringCaption READ ringCaption NOTIFY changed)
  Q_PROPERTY(QString ringValue READ ringValue NOTIFY changed)
  Q_PROPERTY(QString machineName READ machineName NOTIFY changed)
  Q_PROPERTY(QString availableLine READ availableLine NOTIFY changed)
  Q_PROPERTY(bool hasLastScan READ hasLastScan NOTIFY changed)
  Q_PROPERTY(QString lastScanTitle READ lastScanTitle NOTIFY changed)
  Q_PROPERTY(QString lastScanDetail READ lastScanDetail NOTIFY changed)
  Q_PROPERTY(QString forecastText READ forecastText NOTIFY changed)
  Q_PROPERTY(bool hasFullDiskAccess READ hasFullDiskAccess NOTIFY changed)

public:
  explicit HomePresenter(QObject *parent = nullptr);

  QObject *model() const { return model_; }
  void setModel(QObject *model);

  bool hasVolume() const { return volume_.has_value(); }
  QString volumePath() const;
  double usedFraction() const;
  double gradientSpan() const;
  QString usedText() const;
  QString ringCaption() const;
  QString ringValue() const;
  QString machineName() const { return machineName_; }
  QString availableLine() const;
  bool hasLastScan() const { return lastScan_.has_value(); }
  QString lastScanTitle() const;
  QString lastScanDetail() const;
  QString forecastText() const;
  bool hasFullDiskAccess() const;

  // The English text's translation.
  Q_INVOKABLE QString text(const QString &english) const;
  // Each time the screen is shown: the volumes read again and a ghost refresh (by the card).
  Q_INVOKABLE void appeared();
  Q_INVOKABLE void scanStartupDisk();
  Q_INVOKABLE void scanHomeFolder();
  Q_INVOKABLE void chooseFolder();
  Q_INVOKABLE void rescanLast();
  Q_INVOKABLE void openTrends();
  // Recomputes every figure; the model, the history and the remembered scans call it on a change.
  Q_INVOKABLE void reload();

  // Where the history and the host names come from: the shared monitor and the system unless
  // replaced (tests). `historyChanged` is a QObject whose historyChanged() signal is followed.
  static void setHistorySource(std::function<StorageHistory()> history, QObject *notifier);
  static void setHostNames(std::function<std::optional<std::string>()> pretty,
                           std::function<std::optional<std::string>()> kernel);
  // "Now" for the relative dates and the forecast: the clock unless replaced.
  static void setClock(std::function<double()> now);

signals:
  void modelChanged();
  void changed();

private:
  AppModel *appModel() const { return model_.data(); }
  void recompute();
  TextContext text() const;

  QPointer<AppModel> model_;
  std::optional<VolumeInfo> volume_;
  std::optional<Prefs::LastScan> lastScan_;
  StorageHistory history_;
  QString machineName_;
};

} // namespace baylark
