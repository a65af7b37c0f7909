/*
 * These tests drive a switch whose changes are carried out by an asynchronous service. A flip
 * shows at once and sends one request; the switch then stays pending until the answer settles its
 * value, its message and whether it was corrected. ScriptedService keeps each answer callback, so
 * a test decides when it arrives, even after the controller is gone.
 */
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "Kit/SwitchController.h"

using namespace baylark;
using Outcome = SwitchController::Outcome;

namespace {

// A service that keeps every request and answers when the test says so.
struct ScriptedService {
  std::vector<bool> asked;
  // Entries line up with asked: answers[0] replies to the request in asked[0].
  std::vector<std::function<void(Outcome)>> answers;
  SwitchController::Service service() {
    // The returned function holds this, so the script has to outlive any controller that may still
    // call it. The tests declare it first for that reason.
    return [this](bool wanted, std::function<void(Outcome)> answer) {
      asked.push_back(wanted);
      answers.push_back(std::move(answer));
    };
  }
};

} // namespace

TEST(SwitchController, AChangeIsPendingUntilTheServiceAnswers) {
  const struct Case {
    const char *name;
    bool initial, wanted;
    Outcome answer;
    // An outcome carries the real state and a message. The switch counts as corrected when that
    // state differs from the wanted one: wanting on and being told off gives true.
    bool value, corrected;
    std::string message;
  } cases[] = {
      {"on succeeds", false, true, {true, ""}, true, false, ""},
      {"off succeeds", true, false, {false, ""}, false, false, ""},
      {"on refused: the real state and why", false, true, {false, "no"}, false, true, "no"},
      {"off refused: still on", true, false, {true, "busy"}, true, true, "busy"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedService script;
    SwitchController control(c.initial, script.service());
    int changes = 0;
    control.setObserver([&] { ++changes; });
    control.flip(c.wanted);
    EXPECT_EQ(control.value(), c.wanted) << "the choice shows at once";
    EXPECT_TRUE(control.isPending());
    control.flip(!c.wanted); // a flip meanwhile is not taken
    ASSERT_EQ(script.asked, std::vector<bool>{c.wanted});
    script.answers[0](c.answer);
    EXPECT_EQ(script.asked.size(), 1u) << "a correction never calls the service";
    EXPECT_FALSE(control.isPending());
    EXPECT_EQ(control.value(), c.value);
    EXPECT_EQ(control.isCorrected(), c.corrected);
    EXPECT_EQ(control.message(), c.message);
    // One change comes from the flip and one from the answer; the flip refused in between must not
    // notify.
    EXPECT_EQ(changes, 2);
    script.answers[0]({!c.answer.value, "again"}); // a second answer changes nothing
    EXPECT_EQ(control.value(), c.value);
  }
}

TEST(SwitchController, TheMessageStaysUntilTheNextFlip) {
  ScriptedService script;
  SwitchController control(false, script.service());
  control.flip(true);
  script.answers[0]({false, "refused"});
  control.show(false);
  EXPECT_EQ(control.message(), "refused") << "showing the same state keeps the reason";
  control.flip(true);
  EXPECT_EQ(control.message(), "");
  // The flip to on is still waiting for its answer, so this reading of off is ignored. The same
  // call after the answer does take effect.
  control.show(false);
  EXPECT_TRUE(control.value()) << "nothing read elsewhere while a change is pending";
  script.answers[1]({true, ""});
  control.show(false);
  EXPECT_FALSE(control.value());
  EXPECT_EQ(script.asked.size(), 2u) << "a state read elsewhere never calls the service";
}

TEST(SwitchController, AnAnswerAfterTheSwitchIsGoneIsDropped) {
  ScriptedService script;
  {
    // The inner scope destroys the controller while the script still holds its callback, so the
    // callback has to find out by itself that its target is gone.
    SwitchController control(false, script.service());
    control.flip(true);
  }
  script.answers[0]({true, ""}); // must not touch freed memory (the sanitizer run checks)
  SUCCEED();
}
