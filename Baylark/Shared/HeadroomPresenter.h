#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "AppModel.h"
#include "Headroom.h"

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
  Q_PROPERTY(QString updateSymbol READ updateSymbol NOTIFY changed)
  Q_PROPERTY(QString updateTitle READ updateTitle NOTIFY changed)
  Q_PROPERTY(QString updateSubtitle READ updateSubtitle NOTIFY changed)
  Q_PROPERTY(bool updateAmber READ updateAmber NOTIFY changed)
  Q_PROPERTY(QString freeUpLabel READ freeUpLabel NOTIFY changed)
  Q_PROPERTY(QString headroomSymbol READ headroomSymbol NOTIFY changed)
  Q_PROPERTY(QString headroomTitle READ headroomTitle NOTIFY changed)
  Q_PROPERTY(QString headroomSubtitle READ headroomSubtitle NOTIFY changed)
  Q_PROPERTY(bool headroomAmber READ headroomAmber NOTIFY changed)

public:
  explicit HeadroomPresenter(AppModel &model, QObject *parent = nullptr);

  QString volumePath() const { return volumePath_; }
  // The volume to show; its figures are taken the first time a path is given after forget().
  void setVolumePath(const QString &path);
  // Drops the figures taken, so the next path given takes them afresh.
  void forget();

  bool valid() const { return volume_.has_value(); }
  QString updateSymbol() const { return q(update_.symbol); }
  QString updateTitle() const { return q(update_.title); }
  QString updateSubtitle() const { return q(update_.subtitle); }
  bool updateAmber() const { return update_.tone == Headroom::Tone::amber; }
  QString freeUpLabel() const { return q(freeUpLabel_); }
  QString headroomSymbol() const { return q(headroom_.symbol); }
  QString headroomTitle() const { return q(headroom_.title); }
  QString headroomSubtitle() const { return q(headroom_.subtitle); }
  bool headroomAmber() const { return headroom_.tone == Headroom::Tone::amber; }

  Q_INVOKABLE void freeUp();

signals:
  void changed();

private:
  static QString q(const std::string &text) { return QString::fromStdString(text); }
  void capture();

  QPointer<AppModel> model_;
  QString volumePath_;
  std::optional<VolumeInfo> volume_;
  Headroom::Row update_, headroom_;
  std::string freeUpLabel_;
};

} // namespace baylark
