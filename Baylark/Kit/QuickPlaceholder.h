#pragma once
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace baylark {

// What a screen shows in place of content it cannot show (nothing found, no access, a failure),
// as the kit's UnavailableView draws it: a symbol, a title and a message.
struct Placeholder {
  Q_GADGET
  QML_VALUE_TYPE(placeholder)
  Q_PROPERTY(QString symbol MEMBER symbol)
  Q_PROPERTY(QString title MEMBER title)
  Q_PROPERTY(QString detail MEMBER detail)

public:
  QString symbol;
  QString title;
  QString detail;
  bool operator==(const Placeholder &) const = default;
};

} // namespace baylark
