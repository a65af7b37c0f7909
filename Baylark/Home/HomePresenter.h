#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>

#include "AppModel.h"
#include "HeadroomPresenter.h"
#include "Kit/Wording.h"
#include "Prefs.h"
#include "StorageHistory.h"
#include "StorageMonitor.h"

namespace baylark {

// The home screen's figures and texts for QML, derived from the model (and the monitor's
// history) whenever they change; its actions are the model's. The window makes one for its
// model; the screen's headroom card reads the presenter it holds, its ghost-space card the
// window's.
class HomePresenter : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The window makes one home presenter over its model")
  Q_PROPERTY(baylark::HeadroomPresenter *headroom READ headroom CONSTANT)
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
  // `now`: seconds since 1970, for the relative dates and the forecast.
  HomePresenter(AppModel &model, StorageMonitor &monitor, std::function<double()> now,
                QObject *parent = nullptr);

  HeadroomPresenter *headroom() { return &headroom_; }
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

  // Each time the screen is shown: the volumes read again, the headroom card's figures taken
  // afresh, and every figure computed (nothing is read before the screen first shows). The
  // ghost card refreshes itself when it shows.
  Q_INVOKABLE void appeared();
  // The screen went away: the figures stop following the model until it shows again.
  Q_INVOKABLE void disappeared();
  Q_INVOKABLE void scanStartupDisk();
  Q_INVOKABLE void scanHomeFolder();
  Q_INVOKABLE void chooseFolder();
  Q_INVOKABLE void rescanLast();
  Q_INVOKABLE void openTrends();
  // Recomputes every figure; the model, the history and the remembered scans call it on a change.
  Q_INVOKABLE void reload();

signals:
  void changed();

private:
  void followHistory();
  void recompute();
  TextContext text() const;

  QPointer<AppModel> model_;
  QPointer<StorageMonitor> monitor_;
  std::function<double()> now_;
  bool followsHistory_ = false;
  HeadroomPresenter headroom_;
  bool shown_ = false;
  std::optional<VolumeInfo> volume_;
  std::optional<Prefs::LastScan> lastScan_;
  StorageHistory history_;
  QString machineName_;
};

} // namespace baylark
