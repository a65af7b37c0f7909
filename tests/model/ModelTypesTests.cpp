/*
 * Checks the small value types shared by the model and its views: phases, screens, view modes,
 * scan targets, flights, removals and move directions. Most tests build values directly and pin
 * down equality, hashing and raw text, which lookups and stored settings can depend on. The last
 * one reads properties by name through Qt's meta-object system.
 */
#include <QMetaProperty>
#include <gtest/gtest.h>
#include <unordered_set>

#include "AppModel.h"
#include "ModelTypes.h"

using namespace baylark;

TEST(ModelTypes, CurrentModelIsEmptyBeforeTheFirstModel) {
  // Depends on order: an earlier test in the same process must not leave a current model behind.
  EXPECT_TRUE(AppModel::current().isNull());
}

TEST(ModelTypes, PhaseEqualityFollowsCaseAndPayload) {
  EXPECT_EQ(Phase::home(), Phase::home());
  EXPECT_NE(Phase::home(), Phase::welcome());
  EXPECT_EQ(Phase::scanning(1, 2), Phase::scanning(1, 2));
  EXPECT_NE(Phase::scanning(1, 2), Phase::scanning(1, 3));
  EXPECT_NE(Phase::failed("a"), Phase::failed("b"));
  EXPECT_EQ(Phase::scanning(4, 5).kind(), Phase::Kind::scanning);
  EXPECT_EQ(Phase::scanning(4, 5).bytes(), 5u);
  EXPECT_EQ(Phase::failed("Cannot read /x").message(), "Cannot read /x");
  // A phase without a payload reads as zero files, so callers need not check the kind first.
  EXPECT_EQ(Phase::ready().files(), 0u);
}

TEST(ModelTypes, ScreensCompareAndHashByCaseAndCategory) {
  EXPECT_EQ(Screen(Screen::Kind::explore), Screen(Screen::Kind::explore));
  EXPECT_NE(Screen::smart(StorageCategory::apps), Screen::smart(StorageCategory::media));
  EXPECT_EQ(Screen::smart(StorageCategory::media), Screen::smart(StorageCategory::media));
  // The same word in both enums does not make the screens equal: one is the apps screen, the other
  // the smart screen for that category.
  EXPECT_NE(Screen(Screen::Kind::apps), Screen::smart(StorageCategory::apps));
  std::unordered_set<Screen> screens;
  // Counts through the enum by number, so it relies on the kinds running without gaps from 0 and
  // on `cloud` being the last. A kind added behind it would not be covered.
  for (int kind = 0; kind <= static_cast<int>(Screen::Kind::cloud); ++kind)
    screens.insert(Screen(static_cast<Screen::Kind>(kind)));
  for (StorageCategory category : allStorageCategoryCases)
    screens.insert(Screen::smart(category));
  // The ten cases, with Screen(smart) being smart(other), and eight more categories.
  EXPECT_EQ(screens.size(), 10u + 8u);
  EXPECT_EQ(Screen::smart(StorageCategory::games).categoryName(), "games");
  EXPECT_TRUE(Screen(Screen::Kind::apps).categoryName().isEmpty());
}

TEST(ModelTypes, ViewModeRawValuesAreExact) {
  EXPECT_EQ(viewModeFromRawValue("map"), ViewMode::map);
  EXPECT_EQ(viewModeFromRawValue("rings"), ViewMode::rings);
  EXPECT_EQ(viewModeFromRawValue("list"), ViewMode::list);
  // Matching is exact, including case; unknown text gives no value instead of a default.
  EXPECT_EQ(viewModeFromRawValue("Map"), std::nullopt);
  EXPECT_EQ(viewModeFromRawValue(""), std::nullopt);
  // Walks the list of cases to fix their order as well as their text.
  std::vector<std::string_view> raw;
  for (ViewMode mode : allViewModeCases)
    raw.push_back(rawValue(mode));
  EXPECT_EQ(raw, (std::vector<std::string_view>{"map", "rings", "list"}));
}

TEST(ModelTypes, ScanTargetIdentityIsThePath) {
  const ScanTarget a{"/data", "Data", "folder.fill"};
  const ScanTarget b{"/data", "Other", "folder.fill"};
  // Equality looks at the name too, while the id is the path alone, so two targets can share an id
  // and still be unequal.
  EXPECT_NE(a, b);
  EXPECT_EQ(a.id(), b.id());
  EXPECT_EQ(ScanTarget::folder("/Users"), (ScanTarget{"/Users", "Users", "folder.fill"}));
  // The root has no last path component, so the path itself serves as the name.
  EXPECT_EQ(ScanTarget::folder("/").name, "/");
  EXPECT_EQ(ScanTarget::home("/home/ada", "ada"), (ScanTarget{"/home/ada", "ada", "house.fill"}));
  EXPECT_EQ(std::hash<ScanTarget>{}(a), std::hash<ScanTarget>{}(ScanTarget(a)));
  // Equal hashes would be legal for unequal values; this shows that the name goes into the hash.
  EXPECT_NE(std::hash<ScanTarget>{}(a), std::hash<ScanTarget>{}(b));
}

TEST(ModelTypes, FlightEqualityIsExact) {
  const Flight a{QUuid::createUuid(), QPointF(10, 20), {0.1f, 0.2f, 0.3f}, "doc.fill"};
  Flight b = a;
  EXPECT_EQ(a, b);
  // Near 20, neighbouring doubles lie about 4e-15 apart, so adding 1e-9 really gives another
  // value.
  b.from = QPointF(10, 20 + 1e-9);
  EXPECT_NE(a, b) << "QPointF's fuzzy comparison would call these equal";
  // Starts again from the first flight, so that only the id differs in the next comparison.
  b = a;
  b.id = QUuid::createUuid();
  EXPECT_NE(a, b);
}

TEST(ModelTypes, RemovalCases) {
  const Removal trash{Removal::Trash{}};
  EXPECT_TRUE(trash.isTrash());
  // Asking for a case the removal does not hold gives a null pointer, which is why the other
  // accessors are checked before they are dereferenced.
  EXPECT_EQ(trash.command(), nullptr);
  const Removal blocked{Removal::Blocked{"Protected by the system"}};
  ASSERT_NE(blocked.blockedMessage(), nullptr);
  EXPECT_EQ(*blocked.blockedMessage(), "Protected by the system");
  ActionPlan plan;
  plan.actionID = "npm.cacheClean";
  const Removal command{Removal::Command{plan}};
  ASSERT_NE(command.command(), nullptr);
  EXPECT_EQ(command.command()->actionID, "npm.cacheClean");
}

TEST(ModelTypes, MoveDirectionHashesItsPosition) {
  // The hash is the position in the enum, so reordering the directions changes it: left is 0 and
  // down is 3.
  EXPECT_EQ(std::hash<MoveDirection>{}(MoveDirection::left), 0u);
  EXPECT_EQ(std::hash<MoveDirection>{}(MoveDirection::down), 3u);
}

TEST(ModelTypes, GadgetsAreReadableByName) {
  const ScanTarget target{"/tmp/x", "x", "folder.fill"};
  const QMetaObject &meta = ScanTarget::staticMetaObject;
  // The property is looked up by its text, so renaming it breaks this test at run time and not at
  // compile time.
  EXPECT_EQ(meta.property(meta.indexOfProperty("name")).readOnGadget(&target).toString(), "x");
  const Phase phase = Phase::scanning(3, 9);
  const QMetaObject &phaseMeta = Phase::staticMetaObject;
  EXPECT_EQ(
      phaseMeta.property(phaseMeta.indexOfProperty("bytes")).readOnGadget(&phase).toULongLong(),
      9u);
}
