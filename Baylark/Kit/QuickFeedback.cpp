/*
 * Plays the Trash sound through a player that can be swapped, and passes haptic requests to the
 * haptics object, telling views after each one that the count may have moved.
 */
#include "Kit/QuickFeedback.h"

#include "Kit/QuickTheme.h"

namespace baylark {

QuickFeedback::QuickFeedback() : player_(std::make_unique<CanberraPlayer>()) {}

void QuickFeedback::setPlayer(std::unique_ptr<SoundPlayer> player) { player_ = std::move(player); }

void QuickFeedback::playTrashSound() {
  QuickTheme *theme = QuickTheme::instance();
  TrashSound(
      theme->preferences(), [theme] { return theme->desktop(); }, *player_)
      .play();
}

void QuickFeedback::perform(const QString &pattern) {
  // Any name other than "levelChange", an empty one included, falls back to alignment.
  haptics_.perform(pattern == QLatin1String("levelChange") ? Haptics::Pattern::levelChange
                                                           : Haptics::Pattern::alignment);
  emit hapticCountChanged();
}

} // namespace baylark
