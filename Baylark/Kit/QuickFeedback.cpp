#include "Kit/QuickFeedback.h"

#include <QJSEngine>

#include "Kit/QuickTheme.h"

namespace baylark {

QuickFeedback *QuickFeedback::instance() {
  static QuickFeedback *feedback = new QuickFeedback;
  return feedback;
}

QuickFeedback *QuickFeedback::create(QQmlEngine *, QJSEngine *) {
  QuickFeedback *feedback = instance();
  QJSEngine::setObjectOwnership(feedback, QJSEngine::CppOwnership);
  return feedback;
}

QuickFeedback::QuickFeedback() : player_(std::make_unique<CanberraPlayer>()) {}

void QuickFeedback::setPlayer(std::unique_ptr<SoundPlayer> player) { player_ = std::move(player); }

void QuickFeedback::playTrashSound() {
  QuickTheme *theme = QuickTheme::instance();
  TrashSound(
      theme->preferences(), [theme] { return theme->desktop(); }, *player_)
      .play();
}

void QuickFeedback::perform(const QString &pattern) {
  haptics_.perform(pattern == QLatin1String("levelChange") ? Haptics::Pattern::levelChange
                                                           : Haptics::Pattern::alignment);
  emit hapticCountChanged();
}

} // namespace baylark
