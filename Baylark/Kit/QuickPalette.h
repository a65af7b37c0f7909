#pragma once
#include <QColor>
#include <QFont>
#include <QObject>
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
  Q_PROPERTY(QColor hoverFill READ hoverFill NOTIFY changed)
  Q_PROPERTY(QColor textPrimary READ textPrimary NOTIFY changed)
  Q_PROPERTY(QColor textSecondary READ textSecondary NOTIFY changed)
  Q_PROPERTY(QColor textTertiary READ textTertiary NOTIFY changed)
  Q_PROPERTY(QColor track READ track NOTIFY changed)
  Q_PROPERTY(QColor ink READ ink NOTIFY changed)

public:
  explicit QuickPalette(QObject *parent = nullptr);

  QColor canvasTop() const { return resolved(Palette::canvasTop); }
  QColor canvasBottom() const { return resolved(Palette::canvasBottom); }
  QColor liftShadow() const { return resolved(Palette::liftShadow); }
  QColor hairline() const { return resolved(Palette::hairline); }
  QColor hoverFill() const { return resolved(Palette::hoverFill); }
  QColor textPrimary() const;
  QColor textSecondary() const { return resolved(Palette::textSecondary); }
  QColor textTertiary() const { return resolved(Palette::textTertiary); }
  QColor track() const { return resolved(Palette::track); }
  QColor ink() const { return resolved(Palette::ink); }

  Q_INVOKABLE QColor panel(double opacity, bool dark) const;
  // A category by its raw value ("apps", "developer"...); unknown names give "other".
  Q_INVOKABLE QColor categoryTint(const QString &category) const;
  // A verdict by its raw value ("safe", "review", "keep"); unknown names give "review".
  Q_INVOKABLE QColor safetyColor(const QString &safety, bool dark) const;
  Q_INVOKABLE QColor safetyBackground(const QString &safety, bool dark) const;
  Q_INVOKABLE QColor mixColor(const QColor &a, const QColor &b, double t) const;
  Q_INVOKABLE QColor mixTowardWhite(const QColor &c, double t) const;

signals:
  void changed();

private:
  QColor resolved(const DynamicColor &color) const;
};

} // namespace baylark
