#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "Kit/Appearance.h"

namespace baylark {

// The two preferences the kit reads; the application's preferences feed it. Read at every use,
// so a change shows at once.
class KitPreferences {
public:
  virtual ~KitPreferences() = default;
  // The stored "appearance" text (missing reads as "").
  virtual std::string appearance() const = 0;
  // "playSounds": on unless stored off.
  virtual bool playSounds() const = 0;
};

// Used until the application hands its own preferences over: system appearance, sounds on.
class DefaultKitPreferences final : public KitPreferences {
public:
  std::string appearance() const override { return "system"; }
  bool playSounds() const override { return true; }
};

// Plays an event sound of the desktop's sound theme by its name, without waiting.
class SoundPlayer {
public:
  virtual ~SoundPlayer() = default;
  virtual void play(std::string_view eventId) = 0;
};

// libcanberra, through the freedesktop sound theme; failures are silent.
class CanberraPlayer final : public SoundPlayer {
public:
  CanberraPlayer();
  ~CanberraPlayer() override;
  CanberraPlayer(const CanberraPlayer &) = delete;
  CanberraPlayer &operator=(const CanberraPlayer &) = delete;
  void play(std::string_view eventId) override;

private:
  struct Context;
  std::unique_ptr<Context> context_;
};

// The sound after items went to the Trash: only when the user's "playSounds" is on and the
// desktop's event sounds are not off.
class TrashSound {
public:
  static constexpr std::string_view eventId = "trash-empty";

  TrashSound(const KitPreferences &preferences, std::function<DesktopSettings()> desktop,
             SoundPlayer &player);
  void play();

private:
  const KitPreferences &preferences_;
  std::function<DesktopSettings()> desktop_;
  SoundPlayer &player_;
};

// Linux desktops have no haptic trackpad feedback: the calls do nothing but are counted, so
// tests can tell that the feedback was asked for.
class Haptics {
public:
  enum class Pattern { alignment, levelChange };
  void perform(Pattern pattern);
  int count() const { return count_; }
  int count(Pattern pattern) const;

private:
  int count_ = 0;
  int alignment_ = 0;
  int levelChange_ = 0;
};

} // namespace baylark
