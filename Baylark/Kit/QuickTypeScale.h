#pragma once
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include "Kit/TypeScale.h"

namespace baylark {

// The kit's text styles for QML: `font.pixelSize: TypeScale.caption`.
class QuickTypeScale : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(TypeScale)
  QML_SINGLETON
  Q_PROPERTY(int caption READ caption CONSTANT)
  Q_PROPERTY(int caption2 READ caption2 CONSTANT)

public:
  using QObject::QObject;
  static int caption() { return TypeScale::caption; }
  static int caption2() { return TypeScale::caption2; }
};

} // namespace baylark
