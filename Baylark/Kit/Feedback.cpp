/*
 * Plays desktop event sounds and counts haptic requests. TrashSound checks the user's preference,
 * then the desktop's setting, and only then asks its SoundPlayer. CanberraPlayer reaches
 * libcanberra through a context that it creates at the first sound and keeps until its own
 * destruction.
 */
#include "Kit/Feedback.h"

#include <canberra.h>
#include <string>

namespace baylark {

struct CanberraPlayer::Context {
  ca_context *handle = nullptr;
  ~Context() {
    if (handle)
      ca_context_destroy(handle);
  }
};

CanberraPlayer::CanberraPlayer() : context_(std::make_unique<Context>()) {}

CanberraPlayer::~CanberraPlayer() = default;

void CanberraPlayer::play(std::string_view eventId) {
  // The context connects to the sound server on first use, not at start-up.
  if (!context_->handle) {
    if (ca_context_create(&context_->handle) != CA_SUCCESS) {
      // A null handle marks the context as not created, so the next play() tries again.
      context_->handle = nullptr;
      return;
    }
    ca_context_change_props(context_->handle, CA_PROP_APPLICATION_NAME, "Baylark", nullptr);
  }
  // A string_view need not end in a null character, which the C call relies on.
  const std::string id(eventId);
  ca_context_play(context_->handle, 0, CA_PROP_EVENT_ID, id.c_str(), nullptr);
}

TrashSound::TrashSound(const KitPreferences &preferences, std::function<DesktopSettings()> desktop,
                       SoundPlayer &player)
    : preferences_(preferences), desktop_(std::move(desktop)), player_(player) {}

void TrashSound::play() {
  if (!preferences_.playSounds())
    return;
  // Without a desktop callback the default DesktopSettings decide.
  if (!eventSoundsOn(desktop_ ? desktop_() : DesktopSettings{}))
    return;
  player_.play(eventId);
}

void Haptics::perform(Pattern pattern) {
  ++count_;
  ++(pattern == Pattern::alignment ? alignment_ : levelChange_);
}

int Haptics::count(Pattern pattern) const {
  return pattern == Pattern::alignment ? alignment_ : levelChange_;
}

} // namespace baylark
