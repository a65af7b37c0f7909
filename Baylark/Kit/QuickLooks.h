#pragma once
#include <QColor>
#include <QFont>
#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace baylark {

// Every figure of the kit's components for a given state, as the plain C++ computes it. A QML
// component binds to one of these maps and holds only its visual state (hover, press, shown).
class QuickLooks : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(Looks)
  QML_SINGLETON

public:
  using QObject::QObject;

  Q_INVOKABLE QVariantMap primaryButton(const QColor &tint, bool large, bool enabled, bool hovered,
                                        bool pressed) const;
  Q_INVOKABLE QVariantMap secondaryButton(bool large, bool enabled, bool hovered, bool pressed,
                                          bool dark) const;
  Q_INVOKABLE QVariantMap iconButton(const QColor &tint, bool hovered, bool pressed,
                                     bool dark) const;
  Q_INVOKABLE QVariantMap hoverLift(bool hovered, bool reduceMotion, bool dark) const;
  Q_INVOKABLE QVariantMap staggeredAppear(int index, bool shown, bool reduceMotion) const;
  Q_INVOKABLE QVariantMap card(bool hovered, bool reduceMotion, bool dark) const;
  Q_INVOKABLE QVariantMap floatingPanel(bool dark) const;
  Q_INVOKABLE QVariantMap focusRing(bool dark) const;
  Q_INVOKABLE QVariantMap iconBadge(const QColor &base, double size) const;
  // The width at which `text` in `font` wraps evenly within `maxWidth` (balancedLineWidth).
  Q_INVOKABLE double balancedWidth(const QString &text, const QFont &font, double maxWidth) const;
  Q_INVOKABLE QVariantMap switchToggle(const QColor &tint, bool on, bool enabled, bool hovered,
                                       bool pressed, bool dark) const;
};

} // namespace baylark
