#pragma once
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace baylark {

// The figures of the floating panels' and rolling texts' transitions, for QML to bind.
class QuickPanelMotion : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(PanelMotion)
  QML_SINGLETON
public:
  using QObject::QObject;
  // {scale, opacity, offset} of "inspector" or "collectorBar" coming in or going out.
  Q_INVOKABLE QVariantMap panelLook(const QString &panel, bool inserting, double progress,
                                    double travel) const;
  Q_INVOKABLE double edgeTravel(double extent, double inset) const;
  // See baylark::panelInset.
  Q_INVOKABLE double panelInset(bool shown, double extent, double lift) const;
  // [{from, to, rolls}] per character position.
  Q_INVOKABLE QVariantList rollingSlots(const QString &from, const QString &to) const;
  // {leavingOffset, leavingOpacity, enteringOffset, enteringOpacity}.
  Q_INVOKABLE QVariantMap rollLook(double progress, double height) const;
};

} // namespace baylark
