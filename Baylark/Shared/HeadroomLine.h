#pragma once
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "Headroom.h"
#include "Kit/QtText.h"

namespace baylark {

// One line of the headroom card (room for the update, room to stay fast), as its view draws it.
struct HeadroomLine {
  Q_GADGET
  QML_VALUE_TYPE(headroomLine)
  Q_PROPERTY(QString symbol MEMBER symbol)
  Q_PROPERTY(bool amber MEMBER amber)
  Q_PROPERTY(QString title MEMBER title)
  Q_PROPERTY(QString subtitle MEMBER subtitle)

public:
  HeadroomLine() = default;
  explicit HeadroomLine(const Headroom::Row &row)
      : symbol(q(row.symbol)), amber(row.tone == Headroom::Tone::amber), title(q(row.title)),
        subtitle(q(row.subtitle)) {}

  QString symbol;
  bool amber = false;
  QString title;
  QString subtitle;
  bool operator==(const HeadroomLine &) const = default;
};

} // namespace baylark
