#pragma once
#include <QAbstractItemModel>
#include <QEasingCurve>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>

#include "AppModel.h"
#include "HeadroomPresenter.h"
#include "Kit/QuickAreaChart.h"
#include "Kit/QuickRows.h"
#include "Kit/SwitchController.h"
#include "MonitorSwitches.h"
#include "StorageMonitor.h"
#include "TrendsFigures.h"

namespace baylark {

// The Storage Weather screen for QML: the forecast, the 30-day chart, what grew this week and
// the two monitoring switches, derived from the monitor's history whenever it changes while the
// screen shows. The window makes one over its model; the embedded headroom card reads the
// headroom presenter it holds.
class TrendsPresenter : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The window makes one trends presenter over its model")
  Q_PROPERTY(baylark::HeadroomPresenter *headroom READ headroom CONSTANT)
  Q_PROPERTY(bool hasVolume READ hasVolume NOTIFY changed)
  Q_PROPERTY(QString weatherSymbol READ weatherSymbol NOTIFY changed)
  Q_PROPERTY(QString headline READ headline NOTIFY changed)
  Q_PROPERTY(QString detail READ detail NOTIFY changed)
  Q_PROPERTY(QString latestFree READ latestFree NOTIFY changed)
  Q_PROPERTY(int headroomIndex READ headroomIndex NOTIFY changed)
  Q_PROPERTY(int chartIndex READ chartIndex NOTIFY changed)
  Q_PROPERTY(int growthIndex READ growthIndex NOTIFY changed)
  Q_PROPERTY(int settingsIndex READ settingsIndex NOTIFY changed)
  Q_PROPERTY(bool showsChart READ showsChart NOTIFY changed)
  Q_PROPERTY(baylark::AreaChartValues chart READ chart NOTIFY changed)
  Q_PROPERTY(QAbstractItemModel *growth READ growthRows CONSTANT)
  Q_PROPERTY(bool measuring READ measuring NOTIFY changed)
  Q_PROPERTY(QString growthEmptyText READ growthEmptyText NOTIFY changed)
  // The rise of the chart's marks and the growth bars after the screen appears.
  Q_PROPERTY(int riseDelay READ riseDelay CONSTANT)
  Q_PROPERTY(int riseDuration READ riseDuration CONSTANT)
  Q_PROPERTY(QEasingCurve riseEasing READ riseEasing CONSTANT)
  Q_PROPERTY(bool alertsOn READ alertsOn NOTIFY switchesChanged)
  Q_PROPERTY(bool alertsPending READ alertsPending NOTIFY switchesChanged)
  Q_PROPERTY(QString alertsMessage READ alertsMessage NOTIFY switchesChanged)
  Q_PROPERTY(bool loginOn READ loginOn NOTIFY switchesChanged)
  Q_PROPERTY(bool loginPending READ loginPending NOTIFY switchesChanged)
  Q_PROPERTY(QString loginMessage READ loginMessage NOTIFY switchesChanged)

public:
  // Over the process's monitor (its history) and the window's pair of monitoring switches; "now"
  // is the model's wall clock, the monitor's too, so a sample just taken is now.
  TrendsPresenter(AppModel &model, StorageMonitor &monitor, MonitorSwitches &switches,
                  QObject *parent = nullptr);
  // With a pair of its own over the monitor's notification center (for the alerts switch) and
  // this user's autostart entry.
  TrendsPresenter(AppModel &model, StorageMonitor &monitor, LoginItem login,
                  QObject *parent = nullptr);
  ~TrendsPresenter() override;

  HeadroomPresenter *headroom() { return &headroom_; }
  bool hasVolume() const { return volume_.has_value(); }
  QString weatherSymbol() const;
  QString headline() const;
  QString detail() const;
  // Empty without samples.
  QString latestFree() const;
  int headroomIndex() const;
  int chartIndex() const;
  int growthIndex() const;
  int settingsIndex() const;
  bool showsChart() const;
  // (day, free in units of 10⁹ bytes), oldest first.
  // The free space of each day over the days shown and the scale's nice domain, with the
  // value ticks and the date marks.
  AreaChartValues chart() const;
  RowListModel *growthRows() { return &growthRows_; }
  bool measuring() const;
  // A growth bar's width in `available` points (see TrendsScreen::growthBarWidth).
  Q_INVOKABLE double growthBarWidth(double share, double available, bool drawn) const;
  static int riseDelay();
  static int riseDuration();
  static QEasingCurve riseEasing();
  QString growthEmptyText() const;
  bool alertsOn() const { return switches_->alerts().value(); }
  bool alertsPending() const { return switches_->alerts().isPending(); }
  QString alertsMessage() const { return QString::fromStdString(switches_->alerts().message()); }
  bool loginOn() const { return switches_->login().value(); }
  bool loginPending() const { return switches_->login().isPending(); }
  QString loginMessage() const { return QString::fromStdString(switches_->login().message()); }

  // Each time the screen is shown: one free-space sample, the volume read again, the headroom
  // figures taken afresh, the switches showing the stored states, every figure computed.
  Q_INVOKABLE void appeared();
  // The screen went away: the figures stop following the monitor until it shows again.
  Q_INVOKABLE void disappeared();
  // The user flipped a switch.
  Q_INVOKABLE void setAlerts(bool on);
  Q_INVOKABLE void setOpenAtLogin(bool on);
  // Shows the folder of growth row `row` in the file manager, by its path as recorded (bytes
  // that are not UTF-8 included).
  Q_INVOKABLE void reveal(int row) const;
  // Recomputes every figure; the monitor calls it on a change while the screen shows.
  Q_INVOKABLE void reload();

signals:
  void changed();
  void switchesChanged();

private:
  TrendsPresenter(AppModel &model, StorageMonitor &monitor, std::unique_ptr<MonitorSwitches> own,
                  MonitorSwitches *switches, QObject *parent);
  int64_t now() const;
  TextContext text() const;
  QVariantList growthRowValues() const;

  QPointer<AppModel> model_;
  QPointer<StorageMonitor> monitor_;
  HeadroomPresenter headroom_;
  std::unique_ptr<MonitorSwitches> ownSwitches_; // when not given the window's
  MonitorSwitches *switches_;
  RowListModel growthRows_;
  bool shown_ = false;
  bool following_ = false;
  std::optional<VolumeInfo> volume_;
  TrendsScreen::Readings readings_;
  std::vector<TrendsScreen::ShownCard> cards_;
  TrendsScreen::Domain domain_;
  std::vector<double> ticks_;
  std::vector<TrendsScreen::DateMark> dates_;
  std::optional<int64_t> lastFolderMeasure_;
};

} // namespace baylark
