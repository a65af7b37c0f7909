/*
 * Exercises DBusFileViewer against a fake file manager on a session bus. Each test reveals paths
 * through a viewer and then reads two records: the URI lists the fake received, and the paths
 * handed to the fallback. A test that wants a file manager calls serve() before it reveals
 * anything; without that call the fallback has to run. Calls and replies need a running event
 * loop, so results are waited for before they are checked.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDeadlineTimer>
#include <QObject>
#include <QStringList>

#include "DBusFileViewer.h"
#include "support/SessionBus.h"
#include "support/WaitUntil.h"

using baylark::DBusFileViewer;

namespace {

// A file manager of our own on the private bus, writing down what it is asked to show.
class FakeFileManager : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
  QList<QStringList> shown;
  bool refuse = false;

public slots:
  void ShowItems(const QStringList &uris, const QString &) {
    if (refuse) {
      // The error reply, sent through QDBusContext, takes the place of the slot's normal one, so
      // the caller sees a failed call and `shown` stays empty.
      sendErrorReply(QDBusError::Failed, "refused");
      return;
    }
    shown.push_back(uris);
  }
};

class DBusFileViewerTest : public bltest::SessionBusTest {
protected:
  void serve() { serveOnBus(&manager, DBusFileViewer::path, DBusFileViewer::service); }
  DBusFileViewer viewer() {
    return DBusFileViewer(QDBusConnection::sessionBus(),
                          [this](const std::string &path) { fallbacks.push_back(path); });
  }

  FakeFileManager manager;
  std::vector<std::string> fallbacks;
};

TEST_F(DBusFileViewerTest, AsksTheFileManagerToSelectTheFileByItsUri) {
  serve();
  // Expected URIs are encoded byte by byte: the newline becomes %0A and the two bytes that are not
  // valid UTF-8 become %FF%FE, while the slashes stay as they are.
  const struct {
    std::string path;
    QString uri;
  } cases[] = {
      {"/home/tester/docs/a.bin", "file:///home/tester/docs/a.bin"},
      {"/home/tester/with space#and%", "file:///home/tester/with%20space%23and%25"},
      {"/tmp/odd\n\xff\xfe;$(rm -rf)", "file:///tmp/odd%0A%FF%FE%3B%24%28rm%20-rf%29"},
      {"/", "file:///"},
  };
  const DBusFileViewer shower = viewer();
  for (const auto &c : cases)
    shower.reveal(c.path);
  ASSERT_TRUE(
      bltest::waitUntil([&] { return manager.shown.size() == qsizetype(std::size(cases)); }));
  // One call per path, each with a single URI, in the order they were revealed.
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(manager.shown[int(i)], QStringList{cases[i].uri});
  EXPECT_TRUE(fallbacks.empty());
}

TEST_F(DBusFileViewerTest, WithoutAFileManagerTheFolderIsOpenedInstead) {
  viewer().reveal("/home/tester/docs/a.bin");
  ASSERT_TRUE(bltest::waitUntil([&] { return !fallbacks.empty(); }));
  EXPECT_EQ(fallbacks, std::vector<std::string>{"/home/tester/docs/a.bin"});
}

TEST_F(DBusFileViewerTest, AFileManagerThatRefusesFallsBackToo) {
  manager.refuse = true;
  serve();
  viewer().reveal("/home/tester/c.bin");
  ASSERT_TRUE(bltest::waitUntil([&] { return !fallbacks.empty(); }));
  EXPECT_TRUE(manager.shown.isEmpty());
}

TEST_F(DBusFileViewerTest, ARelativeOrEmptyPathShowsNothing) {
  serve();
  const DBusFileViewer shower = viewer();
  shower.reveal("");
  shower.reveal("docs/a.bin");
  shower.reveal("-n");
  // There is no event to wait for when nothing should happen, so the loop runs for 200 ms to give
  // an unwanted call or fallback time to arrive.
  const QDeadlineTimer deadline(200);
  while (!deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_TRUE(manager.shown.isEmpty());
  EXPECT_TRUE(fallbacks.empty());
}

} // namespace

#include "DBusFileViewerTests.moc"
