#include <gtest/gtest.h>

#include "AppModel.h"
#include "ShellState.h"
#include "ToastExpiry.h"
#include "support/FakeModelEnv.h"

using namespace baylark;
using namespace baylark::shell;

namespace {

class ToastExpiryTest : public ::testing::Test {
protected:
  bltest::FakeModelEnv fakes;
  AppModel model{fakes.env()};
  ToastExpiry expiry{model, toastLifetime};

  void advanceTo(double seconds) { fakes.executor->advance(seconds - fakes.executor->now()); }
};

} // namespace

TEST_F(ToastExpiryTest, AToastLeavesSixSecondsAfterItShowed) {
  const double start = fakes.executor->now();
  model.showToast("Moved 3 items to the Trash", ToastSeverity::success);
  advanceTo(start + 5.999);
  EXPECT_EQ(model.toast(), QStringLiteral("Moved 3 items to the Trash"));
  advanceTo(start + 6);
  EXPECT_FALSE(model.toast());
}

TEST_F(ToastExpiryTest, AReplacingToastGetsItsOwnSixSeconds) {
  const double start = fakes.executor->now();
  model.showToast("A", ToastSeverity::success);
  advanceTo(start + 4);
  model.showToast("B", ToastSeverity::partial);
  advanceTo(start + 6);
  EXPECT_EQ(model.toast(), QStringLiteral("B")); // A's wait found B and left it
  advanceTo(start + 9.999);
  EXPECT_EQ(model.toast(), QStringLiteral("B"));
  advanceTo(start + 10);
  EXPECT_FALSE(model.toast());
}

TEST_F(ToastExpiryTest, TheSameTextAgainDoesNotExtendItsLife) {
  const double start = fakes.executor->now();
  model.showToast("Nothing was removed", ToastSeverity::failure);
  advanceTo(start + 4);
  model.showToast("Nothing was removed", ToastSeverity::failure);
  advanceTo(start + 6);
  EXPECT_FALSE(model.toast());
}

TEST_F(ToastExpiryTest, ClearingTheToastKeepsTheBatch) {
  const double start = fakes.executor->now();
  OperationJournal::Batch batch;
  batch.id = "B";
  model.setLastBatch(batch);
  model.showToast("Moved 1 item to the Trash", ToastSeverity::success);
  advanceTo(start + 6);
  EXPECT_FALSE(model.toast());
  EXPECT_TRUE(model.lastBatch());
}

TEST_F(ToastExpiryTest, AToastClearedByOthersLeavesNothingToClearLater) {
  const double start = fakes.executor->now();
  model.showToast("A", ToastSeverity::success);
  advanceTo(start + 1);
  model.setToast(std::nullopt);
  advanceTo(start + 2);
  model.showToast("A", ToastSeverity::success);
  advanceTo(start + 6.5); // the first wait would have ended here
  EXPECT_EQ(model.toast(), QStringLiteral("A"));
  advanceTo(start + 8);
  EXPECT_FALSE(model.toast());
}
