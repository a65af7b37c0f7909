/*
 * These tests check a list model that pulls its rows from a callback and a translator that serves
 * QML texts. On refresh the model compares the new rows with those it read before and signals the
 * differences, which a Watcher records as words in the order they arrive. Rows are matched by a
 * key role or, without one, by position. Nothing is pulled until somebody asks for rows.
 */
#include <QAbstractItemModel>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "Kit/QuickRows.h"
#include "Kit/QuickTranslator.h"
#include "support/ModelChecks.h"

using namespace baylark;

namespace {

QVariantMap row(int node, const QString &title) { return {{"node", node}, {"title", title}}; }

// What a view is told, one word per signal: "insert 1", "remove 0", "change 2", "reset".
struct Watcher {
  std::vector<std::string> told;
  // The connections hold this, so a Watcher must stay at its address, and the model must not send
  // these signals once it is gone.
  explicit Watcher(RowListModel &model) {
    // Only the first row of a range is recorded, so a signal for several rows still gives one
    // entry.
    QObject::connect(&model, &QAbstractItemModel::rowsInserted,
                     [this](const QModelIndex &, int first, int) { say("insert", first); });
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved,
                     [this](const QModelIndex &, int first, int) { say("remove", first); });
    QObject::connect(
        &model, &QAbstractItemModel::dataChanged,
        [this](const QModelIndex &at, const QModelIndex &) { say("change", at.row()); });
    QObject::connect(&model, &QAbstractItemModel::modelReset, [this] { told.push_back("reset"); });
  }
  void say(const char *what, int at) {
    told.push_back(std::string(what) + " " + std::to_string(at));
  }
};

QString titleAt(const RowListModel &model, int at) {
  // Roles count up from Qt::UserRole in the order of the names given to the model, which makes
  // title the second.
  return model.data(model.index(at), Qt::UserRole + 1).toString();
}

} // namespace

TEST(RowListModel, AViewIsToldOnlyWhatChanged) {
  struct Case {
    const char *name;
    QVariantList before, after;
    std::vector<std::string> told;
  };
  const std::vector<Case> cases{
      {"nothing changed", {row(1, "a"), row(2, "b")}, {row(1, "a"), row(2, "b")}, {}},
      {"a row added at the end", {row(1, "a")}, {row(1, "a"), row(2, "b")}, {"insert 1"}},
      {"the first row gone: the others keep their delegates",
       {row(1, "a"), row(2, "b"), row(3, "c")},
       {row(2, "b"), row(3, "c")},
       {"remove 0"}},
      {"a row inserted between",
       {row(1, "a"), row(3, "c")},
       {row(1, "a"), row(2, "b"), row(3, "c")},
       {"insert 1"}},
      {"a row's values changed",
       {row(1, "a"), row(2, "b")},
       {row(1, "a"), row(2, "B")},
       {"change 1"}},
      {"rows that stay in another order",
       {row(1, "a"), row(2, "b")},
       {row(2, "b"), row(1, "a")},
       {"reset"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The model's callback holds this variable by reference, so assigning to it later changes what
    // the next refresh reads.
    QVariantList rows = c.before;
    RowListModel model({"node", "title"}, "node", [&rows] { return rows; });
    const bltest::ModelChecks checks(&model);
    Watcher watcher(model);
    ASSERT_EQ(model.rowCount(), c.before.size()); // the view reads the rows first
    rows = c.after;
    // The refresh can report differences only because the rows were read above; on a model nobody
    // has read it pulls nothing.
    model.refresh();
    // The watcher was connected before the first read, so an exact match also shows that loading
    // the rows sends no signal.
    EXPECT_EQ(watcher.told, c.told);
    ASSERT_EQ(model.rowCount(), c.after.size());
    for (int i = 0; i < model.rowCount(); ++i)
      EXPECT_EQ(titleAt(model, i), c.after[i].toMap().value("title").toString()) << i;
  }
}

TEST(RowListModel, WithoutAKeyRowsAreToldApartByPosition) {
  QVariantList rows{row(1, "a"), row(2, "b"), row(3, "c")};
  RowListModel model({"node", "title"}, {}, [&rows] { return rows; });
  const bltest::ModelChecks checks(&model);
  Watcher watcher(model);
  ASSERT_EQ(model.rowCount(), 3);
  rows = {row(2, "b"), row(3, "c")};
  model.refresh();
  // By position, three rows becoming two means that the last place goes and the other two take new
  // values: a becomes b, and b becomes c. With node as the key, the same change would be a single
  // "remove 0".
  EXPECT_EQ(watcher.told, (std::vector<std::string>{"remove 2", "change 0", "change 1"}));
  EXPECT_EQ(model.get(0).value("title"), "b");
  EXPECT_TRUE(model.get(5).isEmpty());
}

TEST(RowListModel, UnwatchedRowsAreReadOnlyWhenAskedFor) {
  int reads = 0;
  QVariantList rows{row(1, "a")};
  RowListModel model({"node", "title"}, "node", [&] {
    ++reads;
    return rows;
  });
  rows.push_back(row(2, "b"));
  model.refresh();
  model.refresh();
  EXPECT_EQ(reads, 0) << "no view: nothing is computed";
  // This first question triggers the one read, which already sees the row added after the model
  // was built.
  EXPECT_EQ(model.count(), 2);
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(model.roleNames().value(Qt::UserRole), "node");
  EXPECT_EQ(model.roleNames().value(Qt::UserRole + 1), "title");
  EXPECT_FALSE(model.data(model.index(0), Qt::UserRole + 2).isValid()) << "no such role";
}

TEST(WordingTranslator, QmlTextsTakeTheStringTable) {
  const WordingTranslator translator;
  const char *english = "%@ uninstalled \u00b7 %@ freed";
  // The language changes after the translator is built and again below, so it has to be looked up
  // on each call and not kept from construction.
  setenv("LANGUAGE", "fr", 1);
  EXPECT_EQ(translator.translate("HomeView", english, nullptr, -1).toStdString(),
            "%@ d\u00e9sinstall\u00e9 \u00b7 %@ lib\u00e9r\u00e9s");
  EXPECT_TRUE(translator.translate("HomeView", "No such text", nullptr, -1).isNull())
      << "Qt shows the source text itself";
  setenv("LANGUAGE", "en", 1);
  // English gives null as well, since the source text is already the wording to show.
  EXPECT_TRUE(translator.translate("HomeView", english, nullptr, -1).isNull());
  // The environment is shared by the whole process, so the variable must not leak into later
  // tests. The checks above are EXPECTs, which do not return early, so this line is reached even
  // when they fail.
  unsetenv("LANGUAGE");
}
