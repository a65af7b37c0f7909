#pragma once
#include <QEasingCurve>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace baylark {

// The animation constants for QML: each spring is an easing curve with the duration it needs
// to settle, so an animation is
//   NumberAnimation { duration: Motion.pressDuration; easing: Motion.press }
class QuickMotion : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(Motion)
  QML_SINGLETON
  Q_PROPERTY(QEasingCurve press READ press CONSTANT)
  Q_PROPERTY(int pressDuration READ pressDuration CONSTANT)
  Q_PROPERTY(QEasingCurve standard READ standard CONSTANT)
  Q_PROPERTY(int standardDuration READ standardDuration CONSTANT)
  Q_PROPERTY(QEasingCurve lively READ lively CONSTANT)
  Q_PROPERTY(int livelyDuration READ livelyDuration CONSTANT)
  Q_PROPERTY(QEasingCurve quickFade READ quickFade CONSTANT)
  Q_PROPERTY(int quickFadeDuration READ quickFadeDuration CONSTANT)

public:
  using QObject::QObject;

  static QEasingCurve press();
  static QEasingCurve standard();
  static QEasingCurve lively();
  static QEasingCurve quickFade();
  static int pressDuration();
  static int standardDuration();
  static int livelyDuration();
  static int quickFadeDuration();

  // Milliseconds before the item at `index` of a list appears.
  Q_INVOKABLE int staggerDelay(int index) const;
};

} // namespace baylark
