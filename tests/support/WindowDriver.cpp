#include "support/WindowDriver.h"

#include <QCoreApplication>
#include <QPointer>
#include <QQmlContext>
#include <QQuickItem>
#include <QTest>
#include <QtQml/qqml.h>
#include <QtQuickTest/quicktest.h>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

#include "support/AnimationClock.h"
#include "support/ManualExecutor.h"
#include "support/WaitForWindow.h"
#include "support/WaitUntil.h"

namespace bltest {

namespace {

// Where a QML object was made, for a message: its file, and its parent's name.
std::string madeAt(QObject *object) {
  const QQmlContext *context = qmlContext(object);
  std::string where = context ? context->baseUrl().toString().toStdString() : std::string("?");
  if (QObject *parent = object->parent())
    where += " in " + std::string(parent->metaObject()->className()) + " \"" +
             parent->objectName().toStdString() + "\"";
  return where;
}

// A QML Timer that will fire once (a view's delayed entrance, a grow or a rise) is still to come;
// `found` is told which.
bool oneShotTimerPending(QObject *object, QObject **found = nullptr) {
  if (std::strcmp(object->metaObject()->className(), "QQmlTimer") == 0 &&
      object->property("running").toBool() && !object->property("repeat").toBool()) {
    if (found)
      *found = object;
    return true;
  }
  for (QObject *child : object->children())
    if (oneShotTimerPending(child, found))
      return true;
  // Delegates made by a view have their item for parent, not always their object.
  if (auto *item = qobject_cast<QQuickItem *>(object))
    for (QQuickItem *child : item->childItems())
      if (child->parent() != item && oneShotTimerPending(child, found))
        return true;
  return false;
}

// The looping animations running under `object` (a spinner): they never end, so the clock would
// run each one for its whole allowance, a frame at a time, at every rest.
void runningLoops(QObject *object, std::vector<QPointer<QObject>> &found) {
  const QVariant loops = object->property("loops");
  if (loops.isValid() && loops.toInt() < 0 && object->property("running").toBool() &&
      !object->property("paused").toBool())
    found.emplace_back(object);
  for (QObject *child : object->children())
    runningLoops(child, found);
  if (auto *item = qobject_cast<QQuickItem *>(object))
    for (QQuickItem *child : item->childItems())
      if (child->parent() != item)
        runningLoops(child, found);
}

} // namespace

WindowDriver::WindowDriver(std::function<QQuickWindow *()> window, ManualExecutor *executor)
    : window_(std::move(window)), executor_(executor) {}

bool WindowDriver::show() {
  QQuickWindow *shown = window_();
  if (!shown)
    return false;
  shown->show();
  return bltest::windowExposed(shown) && activate();
}

bool WindowDriver::activate() {
  QQuickWindow *shown = window_();
  if (!shown)
    return false;
  shown->requestActivate();
  if (!bltest::windowActive(shown))
    return false;
  atRest();
  return true;
}

void WindowDriver::settle(Jobs jobs) {
  // A job may change what shows, a polish or an event post another job: round until still.
  for (int round = 0; round < 20; ++round) {
    int ran = executor_ && jobs == Jobs::run ? executor_->runUntilIdle() : 0;
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // However long a loaded machine takes: Qt's five seconds are no limit of ours.
    if (QQuickWindow *shown = window_(); shown && shown->isExposed()) {
      EXPECT_TRUE(QQuickTest::qWaitForPolish(shown, std::numeric_limits<int>::max()));
    }
    if (executor_ && jobs == Jobs::run)
      ran += executor_->runUntilIdle();
    if (ran == 0)
      return;
  }
}

void WindowDriver::atRest(Jobs jobs) {
  AnimationClock &clock = AnimationClock::instance();
  int rounds = 0;
  const bool rested = bltest::waitUntil([&] {
    // What one animation's end starts (a next step, a delegate's entrance) runs on too. A
    // spinner is stopped meanwhile (a paused one still keeps the clock going): what else moves
    // ends all the same, and it turns again.
    for (int round = 0; round < 3; ++round) {
      settle(jobs);
      std::vector<QPointer<QObject>> loops;
      if (QQuickWindow *shown = window_())
        runningLoops(shown->contentItem(), loops);
      for (const QPointer<QObject> &loop : loops)
        loop->setProperty("running", false);
      clock.finish();
      for (const QPointer<QObject> &loop : loops) {
        const auto *target = loop ? qvariant_cast<QQuickItem *>(loop->property("target")) : nullptr;
        if (loop && (!target || target->isVisible()))
          loop->setProperty("running", true);
      }
    }
    settle(jobs);
    QQuickWindow *shown = window_();
    QObject *pending = nullptr;
    if (!shown || !oneShotTimerPending(shown->contentItem(), &pending))
      return true;
    // A timer started again and again never lets the window rest: say which, once.
    if (++rounds == 500)
      ADD_FAILURE() << "still waiting on the timer made at " << madeAt(pending) << " (interval "
                    << pending->property("interval").toInt() << " ms)";
    return false;
  });
  EXPECT_TRUE(rested) << "a view's timer never fired";
}

void WindowDriver::then(Then then) {
  switch (then) {
  case Then::settle:
    return settle();
  case Then::holdJobs:
    return settle(Jobs::hold);
  case Then::rest:
    return atRest();
  }
}

void WindowDriver::click(QQuickItem *target, Then after) {
  ASSERT_NE(target, nullptr);
  clickCentre(window_(), *target);
  then(after);
}

void WindowDriver::key(int key, Qt::KeyboardModifiers modifiers, Then after) {
  QTest::keyClick(window_(), Qt::Key(key), modifiers);
  then(after);
}

void WindowDriver::type(const std::string &text) {
  for (const char letter : text)
    QTest::keyClick(window_(), letter);
  settle();
}

QImage WindowDriver::screenshot(const QString &file, Jobs jobs) {
  atRest(jobs);
  QQuickWindow *shown = window_();
  if (!shown)
    return {};
  const QImage image = shown->grabWindow();
  EXPECT_FALSE(image.isNull()) << file.toStdString();
  EXPECT_TRUE(!image.isNull() && image.save(file)) << file.toStdString();
  return image;
}

QQuickItem *WindowDriver::find(const QString &name, Seen seen) const {
  QQuickWindow *shown = window_();
  return shown ? findItemSeen(shown->contentItem(), name, seen) : nullptr;
}

} // namespace bltest
