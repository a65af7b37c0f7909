/*
 * Checks when the trash sound plays and how haptics are counted, with fakes in place of the
 * preferences and the player. Each TrashSound gets the preferences, a function that reads the
 * desktop settings and a player; the tests then look at what the player recorded.
 */
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "Kit/Feedback.h"

using namespace baylark;

namespace {

struct FakePreferences : KitPreferences {
  bool sounds = true;
  std::string appearance() const override { return "system"; }
  bool playSounds() const override { return sounds; }
};

// Keeps the event ids in the order they were played, each copied into a string because a
// string_view may not outlive the call.
struct FakePlayer : SoundPlayer {
  std::vector<std::string> played;
  void play(std::string_view eventId) override { played.emplace_back(eventId); }
};

} // namespace

TEST(Feedback, TrashSoundPlaysOnlyWhenBothTheUserAndTheDesktopAllowIt) {
  const struct {
    bool playSounds;
    std::optional<bool> eventSounds;
    bool plays;
  } cases[] = {
      {true, std::nullopt, true}, // the desktop setting cannot be read: on
      {true, true, true},         {true, false, false},
      {false, true, false},       {false, std::nullopt, false},
  };
  for (const auto &c : cases) {
    FakePreferences preferences;
    preferences.sounds = c.playSounds;
    FakePlayer player;
    int desktopReads = 0;
    TrashSound sound(
        preferences,
        [&] {
          ++desktopReads;
          DesktopSettings desktop;
          desktop.eventSounds = c.eventSounds;
          return desktop;
        },
        player);
    sound.play();
    EXPECT_EQ(player.played,
              c.plays ? std::vector<std::string>{"trash-empty"} : std::vector<std::string>{})
        << c.playSounds << " " << c.eventSounds.value_or(-1);
    // The user's own switch is asked first; the desktop only when it is on.
    EXPECT_EQ(desktopReads, c.playSounds ? 1 : 0);
  }
}

TEST(Feedback, ThePreferenceIsReadAtEveryPlay) {
  FakePreferences preferences;
  FakePlayer player;
  // Without a desktop source the user's switch decides alone: the first play is recorded, the
  // second, after the switch went off, is not, which leaves one.
  TrashSound sound(preferences, nullptr, player);
  sound.play();
  preferences.sounds = false;
  sound.play();
  EXPECT_EQ(player.played.size(), 1u);
}

// perform() has no effect to observe but its counters, one in total and one per pattern: two
// alignments and one level change make three.
TEST(Feedback, HapticsAreCountedNoOps) {
  Haptics haptics;
  haptics.perform(Haptics::Pattern::alignment);
  haptics.perform(Haptics::Pattern::alignment);
  haptics.perform(Haptics::Pattern::levelChange);
  EXPECT_EQ(haptics.count(), 3);
  EXPECT_EQ(haptics.count(Haptics::Pattern::alignment), 2);
  EXPECT_EQ(haptics.count(Haptics::Pattern::levelChange), 1);
}
