#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "AppModel.h"
#include "Headroom.h"
#include "HeadroomLine.h"
#include "Kit/QtText.h"

namespace baylark {

// The headroom card's rows for one volume, taken when the card is first given the volume's path
// and kept while the screen shows: the card shows the figures its host had. The home screen's
// presenter holds one and has it forget the figures each time the screen shows again.
class HeadroomPresenter : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The home screen's presenter holds the headroom card's")
  Q_PROPERTY(QString volumePath READ volumePath NOTIFY changed)
  Q_PROPERTY(bool valid READ valid NOTIFY changed)
  // Room for the next system update, with the free-up button's label, and room to stay fast.
  Q_PROPERTY(baylark::HeadroomLine update READ update NOTIFY changed)
  Q_PROPERTY(QString freeUpLabel READ freeUpLabel NOTIFY changed)
  Q_PROPERTY(baylark::HeadroomLine headroom READ headroom NOTIFY changed)

public:
  explicit HeadroomPresenter(AppModel &model, QObject *parent = nullptr);

  QString volumePath() const { return volumePath_; }
  // The volume to show; its figures are taken the first time a path is given after forget().
  void setVolumePath(const QString &path);
  // Drops the figures taken, so the next path given takes them afresh.
  void forget();

  bool valid() const { return volume_.has_value(); }
  const HeadroomLine &update() const { return update_; }
  QString freeUpLabel() const { return q(freeUpLabel_); }
  const HeadroomLine &headroom() const { return headroom_; }

  Q_INVOKABLE void freeUp();

signals:
  void changed();

private:
  void capture();

  QPointer<AppModel> model_;
  QString volumePath_;
  std::optional<VolumeInfo> volume_;
  HeadroomLine update_, headroom_;
  std::string freeUpLabel_;
};

} // namespace baylark
