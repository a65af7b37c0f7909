#pragma once
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace baylark {

// The question before an act on the user's files, as the kit's ConfirmationDialog asks it:
// whether it shows, its title and message, and the confirm button's label.
struct Confirmation {
  Q_GADGET
  QML_VALUE_TYPE(confirmation)
  Q_PROPERTY(bool shown MEMBER shown)
  Q_PROPERTY(QString title MEMBER title)
  Q_PROPERTY(QString message MEMBER message)
  Q_PROPERTY(QString confirmLabel MEMBER confirmLabel)

public:
  bool shown = false;
  QString title;
  QString message;
  QString confirmLabel;
  bool operator==(const Confirmation &) const = default;
};

} // namespace baylark
