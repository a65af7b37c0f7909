#pragma once
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <memory>

#include "Kit/Feedback.h"
#include "Kit/QuickSingleton.h"

namespace baylark {

// The Trash sound and haptic feedback for views and the application. One per process.
class QuickFeedback : public QObject, public QuickSingleton<QuickFeedback> {
  Q_OBJECT
  QML_NAMED_ELEMENT(Feedback)
  QML_SINGLETON
  Q_PROPERTY(int hapticCount READ hapticCount NOTIFY hapticCountChanged)

public:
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
  friend class QuickSingleton<QuickFeedback>;
  QuickFeedback();
  std::unique_ptr<SoundPlayer> player_;
  Haptics haptics_;
};

} // namespace baylark
