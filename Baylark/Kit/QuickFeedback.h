#pragma once
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <memory>

#include "Kit/Feedback.h"

class QQmlEngine;
class QJSEngine;

namespace baylark {

// The Trash sound and haptic feedback for views and the application. One per process.
class QuickFeedback : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(Feedback)
  QML_SINGLETON
  Q_PROPERTY(int hapticCount READ hapticCount NOTIFY hapticCountChanged)

public:
  static QuickFeedback *instance();
  static QuickFeedback *create(QQmlEngine *, QJSEngine *);

  // Replaces libcanberra, for tests.
  void setPlayer(std::unique_ptr<SoundPlayer> player);

  Q_INVOKABLE void playTrashSound();
  // "alignment" or "levelChange"; does nothing on Linux but count.
  Q_INVOKABLE void perform(const QString &pattern);
  int hapticCount() const { return haptics_.count(); }
  const Haptics &haptics() const { return haptics_; }

signals:
  void hapticCountChanged();

private:
  QuickFeedback();
  std::unique_ptr<SoundPlayer> player_;
  Haptics haptics_;
};

} // namespace baylark
