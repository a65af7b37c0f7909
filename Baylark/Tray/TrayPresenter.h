#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>

#include "AppModel.h"
#include "StorageHistory.h"
#include "StorageMonitor.h"
#include "TrayFigures.h"

namespace baylark {

// The system tray panel's figures and commands for QML. The application makes one over its
// model; the window side (bringing the main window forward, quitting) is the application's,
// asked for through signals. Main thread.
class TrayPresenter : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The application makes one tray presenter over its model")

  Q_PROPERTY(int panelWidth READ panelWidth CONSTANT)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString caption READ caption NOTIFY changed)
  Q_PROPERTY(bool showBar READ showBar NOTIFY changed)
  Q_PROPERTY(double usedFraction READ usedFraction NOTIFY changed)
  Q_PROPERTY(QString forecast READ forecast NOTIFY changed)
  Q_PROPERTY(QString reclaim READ reclaim NOTIFY changed)

public:
  // Over the monitor's history; `now`: seconds since 1970.
  TrayPresenter(AppModel &model, StorageMonitor &monitor, std::function<double()> now,
                QObject *parent = nullptr);

  int panelWidth() const { return TrayFigures::panelWidth; }
  QString title() const;
  QString caption() const;
  bool showBar() const;
  double usedFraction() const;
  QString forecast() const;
  QString reclaim() const;
  const TrayFigures::Panel &panel() const { return panel_; }

  // The panel comes on screen: the volumes are read again, then every figure. The model (and
  // with it every view of the main window) gets the new reading from
  // `handVolumesToModel`, once the panel has drawn: its updates do not hold up that frame.
  Q_INVOKABLE void refresh();
  void handVolumesToModel();
  // "Open Baylark" (explore), "Free Up Space…" (reclaim), "Storage Weather…" and the forecast
  // row (trends): the main window comes forward, then the screen shows.
  Q_INVOKABLE void openMain(const QString &screen);
  Q_INVOKABLE void rescan();
  Q_INVOKABLE void quit();

signals:
  void changed();
  void mainWindowRequested();
  void quitRequested();

private:
  void update();

  QPointer<AppModel> model_;
  QPointer<StorageMonitor> monitor_;
  std::function<double()> now_;
  TrayFigures::Panel panel_;
  // The last reading, until the model has it.
  std::optional<std::vector<VolumeInfo>> unhanded_;
};

} // namespace baylark
