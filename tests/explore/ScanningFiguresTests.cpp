/*
 * Checks the pure functions behind the scanning screen: the stage and estimate become a shown
 * fraction, which in turn gives the ring's trim and the percentage, and separate functions give
 * the spinner's angle and the texts.
 */
#include <gtest/gtest.h>

#include "ScanningFigures.h"

using namespace baylark;

TEST(ScanningFigures, TheRingShowsTheEstimateWithAVisibleStartAndAFinalStop) {
  struct Case {
    ScanStage stage;
    std::optional<double> estimate;
    std::optional<double> fraction;
    double trim; // when a fraction exists
    std::optional<int> percent;
  };
  // While scanning, the fraction is capped at 0.98 and the trim is at least 0.02, so 0.005 still
  // draws a visible arc. NaN counts as no estimate, and analysing is full whatever the estimate.
  const std::vector<Case> cases = {
      {ScanStage::scanning, 0.005, 0.005, 0.02, 1},
      {ScanStage::scanning, 0.0, 0.0, 0.02, 0},
      {ScanStage::scanning, 0.42, 0.42, 0.42, 42},
      {ScanStage::scanning, 0.98, 0.98, 0.98, 98},
      {ScanStage::scanning, 1.7, 0.98, 0.98, 98}, // more bytes than the reference
      {ScanStage::scanning, std::nullopt, std::nullopt, 0, std::nullopt},
      {ScanStage::scanning, std::numeric_limits<double>::quiet_NaN(), std::nullopt, 0,
       std::nullopt},
      {ScanStage::analyzing, 0.3, 1.0, 1.0, 100},
      {ScanStage::analyzing, std::nullopt, 1.0, 1.0, 100},
      {ScanStage::other, 0.5, std::nullopt, 0, std::nullopt},
  };
  for (const Case &c : cases) {
    const auto fraction = shownFraction(c.stage, c.estimate);
    EXPECT_EQ(fraction, c.fraction) << static_cast<int>(c.stage);
    if (fraction) {
      EXPECT_DOUBLE_EQ(ringTrim(*fraction), c.trim);
    }
    EXPECT_EQ(progressPercent(fraction), c.percent);
  }
}

TEST(ScanningFigures, TheSpinnerTurnsOnceEveryElevenTenthsOfASecond) {
  EXPECT_DOUBLE_EQ(spinnerAngle(0), 0);
  EXPECT_NEAR(spinnerAngle(0.55), 180, 1e-9);
  // 1.375 s is one and a quarter turns, and the angle wraps to 90 rather than reaching 450.
  EXPECT_NEAR(spinnerAngle(1.1 + 0.275), 90, 1e-9);
}

TEST(ScanningFigures, PhaseTextsNameTheTargetAndCountGrouped) {
  const ScanningTexts scanning = scanningTexts(ScanStage::scanning, "Home", 12345, 1500000);
  EXPECT_EQ(scanning.title, "Scanning Home…");
  EXPECT_EQ(scanning.detail, "12,345 files · 1.5 MB");
  // The name goes into the title unaltered, line break included.
  const ScanningTexts analysing = scanningTexts(ScanStage::analyzing, "odd\nname", 0, 0);
  EXPECT_EQ(analysing.title, "Analysing odd\nname…");
  EXPECT_EQ(analysing.detail, "Matching hundreds of known space consumers");
  const ScanningTexts other = scanningTexts(ScanStage::other, "Home", 5, 5);
  EXPECT_EQ(other.title, "Getting ready…");
  EXPECT_TRUE(other.detail.empty());
}
