/*
 * Checks on a fake clock when a toast disappears from the model, and what its disappearance leaves
 * alone. Toasts are shown and cleared through the model alone; ToastExpiry is built over that
 * model and never called directly, so its effect is seen by advancing the fake executor and
 * reading the toast text. ToastExpiry must therefore exist before the first toast is shown.
 */
#include <gtest/gtest.h>

#include "AppModel.h"
#include "ShellState.h"
#include "ToastExpiry.h"
#include "support/ArrangeModel.h"
#include "support/FakeModelEnv.h"

using namespace baylark;
using namespace baylark::shell;

namespace {

class ToastExpiryTest : public ::testing::Test {
protected:
  // Declaration order matters: the model is built from the fakes' environment and the expiry from
  // the model, and they are destroyed in reverse.
  bltest::FakeModelEnv fakes;
  AppModel model{fakes.env()};
  ToastExpiry expiry{model, toastLifetime};

  // Takes an absolute clock reading, not an offset, so callers add their own start time.
  void advanceTo(double seconds) { fakes.executor->advance(seconds - fakes.executor->now()); }
};

// One step of a toast's life, `at` seconds after the start: a toast shown, the toast cleared by
// someone else, or a look at what is shown (nothing when `text` is null).
struct Step {
  enum What { show, clear, shows } what;
  double at;
  const char *text = nullptr;
  ToastSeverity severity = ToastSeverity::success;
};

} // namespace

TEST(ToastExpiry, EachToastLivesSixSecondsFromWhenItShowed) {
  using S = Step;
  // An identical toast at 4 still goes at 6, not 10; after a clear, the same text shown at 2
  // counts as new and lasts until 8.
  const std::vector<std::pair<const char *, std::vector<Step>>> cases = {
      {"a toast leaves six seconds after it showed",
       {{S::show, 0, "Moved 3 items to the Trash"},
        {S::shows, 5.999, "Moved 3 items to the Trash"},
        {S::shows, 6}}},
      {"a replacing toast gets its own six seconds",
       {{S::show, 0, "A"},
        {S::show, 4, "B", ToastSeverity::partial},
        {S::shows, 6, "B"}, // A's wait found B and left it
        {S::shows, 9.999, "B"},
        {S::shows, 10}}},
      {"the same text again does not extend its life",
       {{S::show, 0, "Nothing was removed", ToastSeverity::failure},
        {S::show, 4, "Nothing was removed", ToastSeverity::failure},
        {S::shows, 6}}},
      {"a toast cleared by others leaves nothing to clear later",
       {{S::show, 0, "A"},
        {S::clear, 1},
        {S::show, 2, "A"},
        {S::shows, 6.5, "A"}, // the first wait would have ended here
        {S::shows, 8}}},
  };
  for (const auto &[name, steps] : cases) {
    SCOPED_TRACE(name);
    // Fresh objects for each case keep a wait left pending by one from reaching the next.
    bltest::FakeModelEnv fakes;
    AppModel model{fakes.env()};
    ToastExpiry expiry{model, toastLifetime};
    const double start = fakes.executor->now();
    for (const Step &step : steps) {
      // The executor advances by a distance, so the step's time becomes the remainder: from 4 to
      // 5.999 it moves 1.999.
      fakes.executor->advance(start + step.at - fakes.executor->now());
      if (step.what == Step::show)
        model.showToast(step.text, step.severity);
      else if (step.what == Step::clear)
        model.clearToast();
      else if (step.text)
        EXPECT_EQ(model.toastText(), QString::fromUtf8(step.text)) << step.at;
      else
        EXPECT_FALSE(model.toastText()) << step.at;
    }
  }
}

TEST_F(ToastExpiryTest, ClearingTheToastKeepsTheBatch) {
  const double start = fakes.executor->now();
  OperationJournal::Batch batch;
  batch.id = "B";
  bltest::arrange(model).setLastBatch(batch);
  model.showToast("Moved 1 item to the Trash", ToastSeverity::success);
  advanceTo(start + 6);
  EXPECT_FALSE(model.toastText());
  EXPECT_TRUE(model.lastBatch());
}
