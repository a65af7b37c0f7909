#pragma once
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace baylark {

// The safety chip's words, for QML to bind.
class SafetyTexts : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
public:
  using QObject::QObject;
  // "Safe to remove", "Review first" or "Your data" for "safe", "review" or "keep"; empty for
  // anything else.
  Q_INVOKABLE QString safetyText(const QString &safety) const;
};

} // namespace baylark
