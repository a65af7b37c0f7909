#include <gtest/gtest.h>

#include <QSignalSpy>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "HistoryListModel.h"

using namespace baylark;

// History's list model over the order of 100,000 batches: it makes a row only when asked for it,
// and tells a view of a change in the fewest signals, so the view keeps the rows it shows.
namespace {

std::vector<std::string> ids(int from, int to) {
  std::vector<std::string> list;
  for (int i = from; i > to; --i)
    list.push_back("batch-" + std::to_string(i));
  return list;
}

} // namespace

TEST(HistoryListModel, RowsAreMadeOnlyWhenAskedForAndChangesKeepTheRowsShown) {
  std::map<std::string, int> made;
  HistoryListModel rows([&](const std::string &id) -> std::optional<HistoryRow> {
    ++made[id];
    HistoryRow row;
    row.id = id;
    row.summary = "summary of " + id;
    return row;
  });
  QSignalSpy inserted(&rows, &QAbstractItemModel::rowsInserted);
  QSignalSpy reset(&rows, &QAbstractItemModel::modelReset);
  QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);

  rows.setOrder(ids(100000, 0));
  EXPECT_EQ(rows.rowCount(), 100000);
  EXPECT_TRUE(made.empty()) << "no row is made before a view asks for it";
  EXPECT_EQ(rows.data(rows.index(99999), Qt::UserRole + 2).toString(),
            QStringLiteral("summary of batch-1"));
  EXPECT_EQ(rows.get(0).value(QStringLiteral("batch")).toString(), QStringLiteral("batch-100000"));
  rows.data(rows.index(0), Qt::UserRole + 1);
  EXPECT_EQ(made, (std::map<std::string, int>{{"batch-1", 1}, {"batch-100000", 1}}))
      << "each row once, kept while the rows stay";

  const struct Case {
    const char *name;
    std::vector<std::string> order;
    int inserted, reset, changed;
  } cases[] = {
      {"the same order: every row may read differently", ids(100000, 0), 0, 0, 1},
      {"two batches recorded since: inserted on top", ids(100002, 0), 1, 0, 1},
      {"a batch gone from the middle: the view starts again", ids(100002, 50000), 0, 1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    inserted.clear();
    reset.clear();
    changed.clear();
    made.clear();
    rows.setOrder(c.order);
    EXPECT_EQ(rows.count(), static_cast<int>(c.order.size()));
    EXPECT_EQ(inserted.size(), c.inserted);
    EXPECT_EQ(reset.size(), c.reset);
    EXPECT_EQ(changed.size(), c.changed);
    rows.get(0);
    EXPECT_EQ(made, (std::map<std::string, int>{{c.order.front(), 1}})) << "made again, once";
  }
  ASSERT_EQ(inserted.size(), 0);
  rows.setOrder(ids(100003, 50000));
  ASSERT_EQ(inserted.size(), 1);
  EXPECT_EQ(inserted[0][1].toInt(), 0);
  EXPECT_EQ(inserted[0][2].toInt(), 0) << "one row, on top";
}

// Where the keys land as the list takes them: the row under the cursor when Return restores it,
// else the newest row that Return restores, looked for among the first rows only.
TEST(HistoryListModel, TheKeysLandOnARowWhereReturnRestores) {
  // Restorable: batch-7 and batch-3 (rows 3 and 7 of ten, newest first), and batch-1 far down.
  const std::set<std::string> restorable{"batch-7", "batch-3"};
  HistoryListModel rows([&](const std::string &id) -> std::optional<HistoryRow> {
    HistoryRow row;
    row.id = id;
    row.showsRestore = restorable.count(id) > 0;
    return row;
  });
  rows.setOrder(ids(10, 0));
  const struct {
    const char *name;
    int current, most, landed;
  } cases[] = {
      {"a restored row: the newest restorable one", 0, 400, 3},
      {"a restorable row keeps the cursor", 7, 400, 7},
      {"an older restored row: the newest restorable one", 9, 400, 3},
      {"out of range: the newest restorable one", -1, 400, 3},
      {"none among the rows looked at: the cursor stays", 1, 3, 1},
  };
  for (const auto &c : cases)
    EXPECT_EQ(rows.actionableRow(c.current, c.most), c.landed) << c.name;
  HistoryListModel none([](const std::string &id) -> std::optional<HistoryRow> {
    HistoryRow row;
    row.id = id;
    return row;
  });
  none.setOrder(ids(4, 0));
  EXPECT_EQ(none.actionableRow(2), 2) << "nothing to restore: the cursor stays";
  EXPECT_EQ(HistoryListModel([](const std::string &) { return std::nullopt; }).actionableRow(0), 0);
}
