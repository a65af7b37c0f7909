#pragma once
#include <QColor>
#include <QFont>
#include <QObject>
#include <QPalette>
#include <QtQml/qqmlregistration.h>
#include <optional>

#include "Kit/Palette.h"

class QQmlEngine;
class QJSEngine;

namespace baylark {

QColor toQColor(Rgba c);
// The application's font at a whole pixel size (at least 1) and a weight, for views that draw
// their own text.
QFont systemFont(double pixelSize, QFont::Weight weight);
Rgba toRgba(const QColor &c);
Rgb toRgb(const QColor &c);
std::optional<StorageCategory> categoryNamed(const QString &name);
std::optional<Safety> safetyNamed(const QString &name);
// Qt's palette in the kit's colours, so the controls Qt draws itself (menus, dialogs, the folder
// chooser) match the screens in either appearance.
QPalette applicationPalette(Appearance appearance);

// The kit's colours for QML, named Colors (QtQuick has a Palette type of its own). The named
// colours follow the theme; the functions take the appearance as an argument so a binding that
// calls them re-evaluates when it changes.
class QuickPalette : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(Colors)
  QML_SINGLETON
  Q_PROPERTY(QColor canvasTop READ canvasTop NOTIFY changed)
  Q_PROPERTY(QColor canvasBottom READ canvasBottom NOTIFY changed)
  Q_PROPERTY(QColor liftShadow READ liftShadow NOTIFY changed)
  Q_PROPERTY(QColor hairline READ hairline NOTIFY changed)
  Q_PROPERTY(QColor scrim READ scrim NOTIFY changed)
  Q_PROPERTY(QColor hoverFill READ hoverFill NOTIFY changed)
  Q_PROPERTY(QColor textPrimary READ textPrimary NOTIFY changed)
  Q_PROPERTY(QColor textSecondary READ textSecondary NOTIFY changed)
  Q_PROPERTY(QColor textTertiary READ textTertiary NOTIFY changed)
  Q_PROPERTY(QColor track READ track NOTIFY changed)
  Q_PROPERTY(QColor ink READ ink NOTIFY changed)
  Q_PROPERTY(QColor selectionFill READ selectionFill NOTIFY changed)
  Q_PROPERTY(QColor blue READ blue CONSTANT)
  Q_PROPERTY(QColor violet READ violet CONSTANT)
  Q_PROPERTY(QColor pink READ pink CONSTANT)
  Q_PROPERTY(QColor orange READ orange CONSTANT)
  Q_PROPERTY(QColor green READ green CONSTANT)
  Q_PROPERTY(QColor sky READ sky CONSTANT)
  Q_PROPERTY(QColor slate READ slate CONSTANT)
  Q_PROPERTY(QColor accent READ accent CONSTANT)
  Q_PROPERTY(QColor destructive READ destructive CONSTANT)
  // A destructive action's words on the canvas, a panel or a quiet button.
  Q_PROPERTY(QColor destructiveLabel READ destructiveLabel NOTIFY changed)
  // The accent's words and glyphs on a ground of the window (a link, the chosen tab).
  Q_PROPERTY(QColor accentLabel READ accentLabel NOTIFY changed)
  Q_PROPERTY(QColor onTint READ onTint CONSTANT)
  // Nothing drawn: a fill or border that is off.
  Q_PROPERTY(QColor clear READ clear CONSTANT)

public:
  explicit QuickPalette(QObject *parent = nullptr);

  QColor canvasTop() const { return resolved(Palette::canvasTop); }
  QColor canvasBottom() const { return resolved(Palette::canvasBottom); }
  QColor liftShadow() const { return resolved(Palette::liftShadow); }
  QColor hairline() const { return resolved(Palette::hairline); }
  QColor scrim() const { return resolved(Palette::scrim); }
  QColor hoverFill() const { return resolved(Palette::hoverFill); }
  QColor textPrimary() const;
  QColor textSecondary() const { return resolved(Palette::textSecondary); }
  QColor textTertiary() const { return resolved(Palette::textTertiary); }
  QColor track() const { return resolved(Palette::track); }
  QColor ink() const { return resolved(Palette::ink); }
  QColor selectionFill() const { return resolved(Palette::selectionFill); }
  QColor blue() const { return opaque(Palette::blue); }
  QColor violet() const { return opaque(Palette::violet); }
  QColor pink() const { return opaque(Palette::pink); }
  QColor orange() const { return opaque(Palette::orange); }
  QColor green() const { return opaque(Palette::green); }
  QColor sky() const { return opaque(Palette::sky); }
  QColor slate() const { return opaque(Palette::slate); }
  QColor accent() const { return opaque(Palette::accent); }
  QColor destructive() const { return opaque(Palette::destructive); }
  QColor destructiveLabel() const { return resolved(Palette::destructiveLabel); }
  QColor accentLabel() const { return resolved(Palette::accentLabel); }
  QColor onTint() const { return opaque(Palette::onTint); }
  QColor clear() const { return Qt::transparent; }

  Q_INVOKABLE QColor panel(double opacity, bool dark) const;
  // A role of the controls' palette ("window", "buttonText", ...; see applicationPalette).
  Q_INVOKABLE QColor controls(const QString &role, bool dark) const;
  // A category by its raw value ("apps", "developer"...); unknown names give "other".
  Q_INVOKABLE QColor categoryTint(const QString &category) const;
  // A verdict by its raw value ("safe", "review", "keep"); unknown names give "review".
  Q_INVOKABLE QColor safetyColor(const QString &safety, bool dark) const;
  Q_INVOKABLE QColor safetyBackground(const QString &safety, bool dark) const;
  // The fill of a control in `tint` that carries a white label (see labelledFill).
  Q_INVOKABLE QColor labelledFill(const QColor &tint) const;
  Q_INVOKABLE QColor mixColor(const QColor &a, const QColor &b, double t) const;
  Q_INVOKABLE QColor mixTowardWhite(const QColor &c, double t) const;
  // The colour with its alpha replaced.
  Q_INVOKABLE QColor withAlpha(const QColor &c, double alpha) const;
  // Black at `alpha`: a shadow or a dimming layer.
  Q_INVOKABLE QColor shade(double alpha) const;
  // Each component raised by `amount`, clamped (a hovered segment).
  Q_INVOKABLE QColor brightened(const QColor &c, double amount) const;

signals:
  void changed();

private:
  QColor resolved(const DynamicColor &color) const;
  static QColor opaque(Rgb color) { return toQColor(Rgba::opaque(color)); }
};

} // namespace baylark
