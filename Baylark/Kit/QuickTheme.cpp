/*
 * Works out the appearance and reduced motion from the stored preference and the desktop's
 * settings, then announces what changed. Every trigger (construction, new preferences, a new
 * desktop source, a portal change) ends in apply(), which reads everything again, so their order
 * does not matter.
 */
#include "Kit/QuickTheme.h"

#include <QGuiApplication>
#include <QPalette>

#include "Kit/PortalSettings.h"
#include "Kit/QuickPalette.h"

namespace baylark {

QuickTheme::QuickTheme() : preferences_(std::make_shared<DefaultKitPreferences>()) {
  portal_ = new PortalSettings(this);
  connect(portal_, &PortalSettings::changed, this, &QuickTheme::apply);
  apply();
}

void QuickTheme::setPreferences(std::shared_ptr<const KitPreferences> preferences) {
  // Null falls back to the defaults, because preferences() and apply() dereference the pointer
  // unchecked.
  preferences_ = preferences ? std::move(preferences) : std::make_shared<DefaultKitPreferences>();
  apply();
}

void QuickTheme::setDesktopSource(std::function<DesktopSettings()> source) {
  desktopSource_ = std::move(source);
  apply();
}

DesktopSettings QuickTheme::desktop() const {
  if (desktopSource_)
    return desktopSource_();
  DesktopSettings settings = portal_->settings();
  // Once the theme has set its own palette, the application's would report the theme's lightness,
  // not the desktop's, so the saved one comes first.
  if (desktopPalette_)
    settings.paletteLightness = desktopPalette_->color(QPalette::Window).lightnessF();
  else if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
    settings.paletteLightness = QGuiApplication::palette().color(QPalette::Window).lightnessF();
  return settings;
}

void QuickTheme::apply() {
  const DesktopSettings settings = desktop();
  const std::string stored = preferences_->appearance();
  const std::string choice(normalizedAppearanceChoice(stored));
  const Appearance appearance = resolveAppearance(stored, settings);
  const bool reduce = reducesMotion(settings);
  // Compared before the members are overwritten. Going from "system" to "dark" on a dark desktop
  // still counts, since `choice` shares the signal.
  const bool changed = choice != choice_ || appearance != appearance_;
  choice_ = choice;
  appearance_ = appearance;
  // Runs before the signals, so their receivers already find the new palette.
  applyPalette();
  if (changed)
    emit appearanceChanged();
  if (reduce != reduceMotion_) {
    reduceMotion_ = reduce;
    emit reduceMotionChanged();
  }
}

void QuickTheme::applyPalette() {
  if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
    return;
  // Must be taken before the first setPalette() below; afterwards the desktop's palette can no
  // longer be read from the application.
  if (!desktopPalette_)
    desktopPalette_ = QGuiApplication::palette();
  const QPalette palette = applicationPalette(appearance_);
  if (QGuiApplication::palette() != palette)
    QGuiApplication::setPalette(palette);
}

QString QuickTheme::choice() const { return QString::fromStdString(choice_); }

} // namespace baylark
