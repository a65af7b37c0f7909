#include <QCoreApplication>
#include <gtest/gtest.h>

#include "support/FakeHome.h"

// The main of the Qt tests: a fake home as for every test, and a QCoreApplication, so that
// QObject, QSettings and queued calls work. Nothing here needs a screen.
int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return bltest::runInFakeHome([&] {
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
  });
}
