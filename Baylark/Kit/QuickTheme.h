#pragma once
#include <QObject>
#include <QPalette>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Kit/Appearance.h"
#include "Kit/Feedback.h"
#include "Kit/QuickSingleton.h"

namespace baylark {

class PortalSettings;

// The appearance every view draws in, and whether motion is reduced. "system" follows the
// desktop's colour scheme (the portal, else the lightness of Qt's palette); "light" and "dark"
// override it. One instance per process, shared by every QML engine. Qt's application palette
// follows it, so menus and dialogs Qt draws itself match.
class QuickTheme : public QObject, public QuickSingleton<QuickTheme> {
  Q_OBJECT
  QML_NAMED_ELEMENT(Theme)
  QML_SINGLETON
  Q_PROPERTY(bool dark READ dark NOTIFY appearanceChanged)
  Q_PROPERTY(QString choice READ choice NOTIFY appearanceChanged)
  Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY reduceMotionChanged)

public:
  // The application's preferences; the defaults until it hands them over. Applies them.
  void setPreferences(std::shared_ptr<const KitPreferences> preferences);
  const KitPreferences &preferences() const { return *preferences_; }
  // Replaces the portal and the palette, for tests.
  void setDesktopSource(std::function<DesktopSettings()> source);
  // What the desktop says now: the portal's settings and the palette's lightness.
  DesktopSettings desktop() const;

  // Reads the preference and the desktop again: at launch before the first window, and after
  // the preference changed.
  Q_INVOKABLE void apply();

  Appearance appearance() const { return appearance_; }
  bool dark() const { return appearance_ == Appearance::dark; }
  QString choice() const;
  bool reduceMotion() const { return reduceMotion_; }

signals:
  void appearanceChanged();
  void reduceMotionChanged();

private:
  friend class QuickSingleton<QuickTheme>;
  QuickTheme();
  void applyPalette();

  std::shared_ptr<const KitPreferences> preferences_;
  PortalSettings *portal_ = nullptr;
  std::function<DesktopSettings()> desktopSource_;
  std::string choice_ = "system";
  Appearance appearance_ = Appearance::light;
  bool reduceMotion_ = false;
  // Qt's palette as the desktop gave it, before the theme's replaced it: "system" reads its
  // lightness where there is no portal.
  std::optional<QPalette> desktopPalette_;
};

} // namespace baylark
