// Component lifecycle, destruction and scene loading.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/scene.h"
#include "engine/core/time.h"
#include "tests/support/test_support.h"

namespace eng {
namespace {

// Runs small recording components through whole frames and checks the order and number of their
// lifecycle calls, then checks scene loading, object search, parenting and transform change
// tracking. The probes append strings to this one shared log, and the tests compare positions or
// counts in it after each Step. Most tests build a scene through LoadScene, act on it between
// frames and step again, because starts, destruction and ordinary loads take effect inside a frame
// and not at the call. The log outlives a single test, so the fixture empties it before each one.
std::vector<std::string> g_calls;

// Writes "tag.phase" for each lifecycle call, so a position in the log is a point in time across
// all probes. A probe tagged "late" leaves "late.create", "late.enable" and, a frame later,
// "late.start".
class Probe : public Component {
public:
  explicit Probe(std::string tag) : tag_(std::move(tag)) {}
  void OnCreate() override { g_calls.push_back(tag_ + ".create"); }
  void OnEnable() override { g_calls.push_back(tag_ + ".enable"); }
  void OnStart() override { g_calls.push_back(tag_ + ".start"); }
  void OnUpdate() override {
    g_calls.push_back(tag_ + ".update");
    // Recorded first, so whatever the hook causes lands after this probe's own update entry. The
    // test for empty is needed because calling an empty std::function throws.
    if (onUpdate) onUpdate(*this);
  }
  void OnAfterAnimation() override { g_calls.push_back(tag_ + ".after"); }
  void OnDisable() override { g_calls.push_back(tag_ + ".disable"); }
  void OnDestroy() override { g_calls.push_back(tag_ + ".destroy"); }
  std::function<void(Probe&)> onUpdate;
  std::string tag_;
};

// Only OnStart: must never be called for updates after the first frame.
class StartOnly : public Component {
public:
  void OnStart() override { ++starts; }
  int starts = 0;
};

class Ordered : public Component {
public:
  // The order is set in the constructor, so it is already in place when AddComponent gets the
  // finished component. The log entry is the bare tag, which lets a test compare the whole log
  // with a list of names.
  Ordered(std::string tag, int order) : tag_(std::move(tag)) { SetExecutionOrder(order); }
  void OnUpdate() override { g_calls.push_back(tag_); }
  std::string tag_;
};

class LifecycleTest : public test::EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    // Cleared after the base set-up, so entries from an earlier test, or from anything the base
    // class tears down or builds, cannot shift the positions this test reads.
    g_calls.clear();
  }
  // Gives the first position of an exact entry, or -1 if the call never came. Since -1 is below
  // every real position, an "a before b" check also holds when a is absent; pair it with a check
  // that a is at least 0.
  int IndexOf(const std::string& s) {
    for (size_t i = 0; i < g_calls.size(); ++i)
      if (g_calls[i] == s) return static_cast<int>(i);
    return -1;
  }
  int CountOf(const std::string& s) { return static_cast<int>(std::count(g_calls.begin(), g_calls.end(), s)); }
};

TEST_F(LifecycleTest, EveryCreateOfASceneBuildRunsBeforeAnyStart) {
  LoadScene("A", [](Scene&) {
    SceneObject* builder = SceneObject::Create("Builder");
    builder->AddComponent<Probe>("builder");
    // The builder's objects are created inside set-up, like a build in OnCreate.
    SceneObject* child = SceneObject::Create("Child", builder);
    child->AddComponent<Probe>("child");
    SceneObject::Create("Player")->AddComponent<Probe>("player");
  });
  // The load alone starts nothing; starts belong to the first frame.
  EXPECT_EQ(IndexOf("builder.start"), -1);
  Step();
  // Latest create against earliest start covers all nine pairs in one comparison. A missing start
  // would make the minimum -1, which the assertion below catches.
  int lastCreate = std::max({IndexOf("builder.create"), IndexOf("child.create"), IndexOf("player.create")});
  int firstStart = std::min({IndexOf("builder.start"), IndexOf("child.start"), IndexOf("player.start")});
  ASSERT_GE(firstStart, 0);
  EXPECT_LT(lastCreate, firstStart);
  EXPECT_LT(IndexOf("builder.create"), IndexOf("builder.enable"));
  // Start before the first frame step, the frame step before the after-animation step.
  EXPECT_LT(IndexOf("player.start"), IndexOf("player.update"));
  EXPECT_LT(IndexOf("player.update"), IndexOf("player.after"));
}

TEST_F(LifecycleTest, ComponentAddedDuringAFrameStartsNextFrame) {
  Probe* adder = nullptr;
  LoadScene("A", [&](Scene&) { adder = SceneObject::Create("Adder")->AddComponent<Probe>("adder"); });
  // The hook runs again in the second frame; without this flag it would add a second "late" there.
  // It is captured by reference, so it has to outlive both steps.
  bool added = false;
  adder->onUpdate = [&](Probe& self) {
    if (added) return;
    added = true;
    self.object().AddComponent<Probe>("late");
  };
  Step();
  EXPECT_GE(IndexOf("late.create"), 0);  // created at once
  EXPECT_LT(IndexOf("late.create"), IndexOf("late.enable"));
  EXPECT_EQ(IndexOf("late.start"), -1);
  EXPECT_EQ(IndexOf("late.update"), -1);
  Step();
  EXPECT_GE(IndexOf("late.start"), 0);
  EXPECT_LT(IndexOf("late.start"), IndexOf("late.update"));
}

TEST_F(LifecycleTest, DisabledAndInactiveComponentsGetNoUpdates) {
  Probe* a = nullptr;
  Probe* b = nullptr;
  SceneObject* hidden = nullptr;
  LoadScene("A", [&](Scene&) {
    a = SceneObject::Create("A")->AddComponent<Probe>("a");
    hidden = SceneObject::Create("Hidden");
    // Deactivated before the component is added. On an active object the create call would come at
    // once, and the check for its absence below would fail.
    hidden->SetActive(false);
    b = hidden->AddComponent<Probe>("b");
  });
  // Disabled between the load and the first frame, while the start is still outstanding.
  a->SetEnabled(false);
  Step(3);
  EXPECT_EQ(CountOf("a.start"), 0);  // a disabled component waits to start
  EXPECT_EQ(CountOf("a.update"), 0);
  EXPECT_EQ(IndexOf("b.create"), -1);  // created only once its object is active
  hidden->SetActive(true);
  // No frame lies between, so the create call comes from SetActive itself.
  EXPECT_GE(IndexOf("b.create"), 0);
  a->SetEnabled(true);
  Step();
  // The three frames spent disabled are not made up for: one start and one update, not four.
  EXPECT_EQ(CountOf("a.start"), 1);
  EXPECT_EQ(CountOf("a.update"), 1);
  EXPECT_EQ(CountOf("b.update"), 1);
}

// A frame's step is what the loop was given, but never more than a third of a
// second (a hitch must not throw bodies through walls or skip a routine's
// wait) and never backwards.
TEST_F(LifecycleTest, AFrameStepsAtMostAThirdOfASecondAndNeverBack) {
  struct Case {
    float given, step;
  };
  // The limit is 0.333, not an exact third: 0.333 passes unchanged, 0.5 and 10 both become 0.333,
  // and -1 becomes 0.
  const Case cases[] = {{1.0f / 30.0f, 1.0f / 30.0f}, {0.333f, 0.333f}, {0.5f, 0.333f}, {10.0f, 0.333f}, {-1.0f, 0.0f}};
  LoadScene("A", [](Scene&) {});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    // Read afresh for each case because the clock runs on from one to the next. The delta and the
    // advance of the clock are checked separately, the latter with a tolerance for float
    // subtraction.
    const float before = Time::time();
    Step(1, c.given);
    EXPECT_FLOAT_EQ(Time::deltaTime(), c.step);
    EXPECT_NEAR(Time::time() - before, c.step, 1e-5f);
  }
}

TEST_F(LifecycleTest, ExecutionOrderDecidesWhoUpdatesFirst) {
  LoadScene("A", [](Scene&) {
    SceneObject* o = SceneObject::Create("O");
    // Added in the reverse of the expected order, so running them in order of creation could not
    // pass: 10, 0, -100 must come out as touch, plain, late.
    o->AddComponent<Ordered>("late", 10);
    o->AddComponent<Ordered>("plain", 0);
    o->AddComponent<Ordered>("touch", -100);
  });
  Step();
  // Comparing the whole log also shows that each one updated exactly once.
  EXPECT_EQ(g_calls, (std::vector<std::string>{"touch", "plain", "late"}));
}

TEST_F(LifecycleTest, StartRunsOnceAndComponentsWithoutUpdateAreNotCalled) {
  StartOnly* s = nullptr;
  LoadScene("A", [&](Scene&) { s = SceneObject::Create("S")->AddComponent<StartOnly>(); });
  Step(5);
  EXPECT_EQ(s->starts, 1);
}

TEST_F(LifecycleTest, DestructionIsDeferredAndTheObjectThenReadsAsAbsent) {
  SceneObject* parent = nullptr;
  LoadScene("A", [&](Scene&) {
    parent = SceneObject::Create("Parent");
    parent->AddComponent<Probe>("p");
    SceneObject::Create("Kid", parent)->AddComponent<Probe>("k");
  });
  Step();
  // Taken while the object is alive. After the next frame the raw pointer dangles and may not be
  // used, while the Ref can still be asked and reads as null.
  Ref<SceneObject> ref(parent);
  // A component on the child, to show that destroying the parent reaches down the tree.
  Ref<Probe> kid(parent->Find("Kid")->GetComponent<Probe>());
  parent->Destroy();
  EXPECT_TRUE(ref);  // still there until the end of the frame
  EXPECT_EQ(IndexOf("k.destroy"), -1);
  Step();
  EXPECT_FALSE(ref);
  EXPECT_TRUE(ref == nullptr);
  EXPECT_FALSE(kid);
  EXPECT_GE(IndexOf("k.disable"), 0);
  EXPECT_LT(IndexOf("k.disable"), IndexOf("k.destroy"));
  EXPECT_EQ(SceneManager::Current().Find("Parent"), nullptr);
  // Finding no "Parent" says nothing about the child; a count of zero covers both.
  EXPECT_EQ(SceneManager::Current().objectCount(), 0u);
}

TEST_F(LifecycleTest, DestroyingOneComponentKeepsItsObject) {
  SceneObject* o = nullptr;
  LoadScene("A", [&](Scene&) {
    o = SceneObject::Create("O");
    o->AddComponent<Probe>("x");
  });
  Step();
  o->GetComponent<Probe>()->Destroy();
  Step();
  EXPECT_EQ(o->GetComponent<Probe>(), nullptr);
  EXPECT_EQ(CountOf("x.destroy"), 1);
  o->Destroy();
  Step();
  // Destroying the object later must not call destroy again on a component that has already gone,
  // so the count stays at 1.
  EXPECT_EQ(CountOf("x.destroy"), 1);
}

// Set while the first scene is active and read after the second has replaced it; a load must not
// touch it.
int g_staticCounter = 0;

TEST_F(LifecycleTest, SceneLoadReplacesEveryObjectAndKeepsStatics) {
  SceneManager::Register("First", [](Scene&) {
    SceneObject::Create("One")->AddComponent<Probe>("one");
    SceneObject::Create("Two");
  });
  SceneManager::Register("Second", [](Scene&) { SceneObject::Create("Three"); });
  SceneManager::LoadNow("First");
  g_staticCounter = 7;
  Step();
  Time::Reset();
  // Lets time pass under First, so that the near-zero level time at the end shows the load
  // restarting it.
  Step(10);
  SceneManager::Load("Second");
  EXPECT_EQ(SceneManager::ActiveName(), "First");  // loads at the end of the frame
  Step();
  EXPECT_EQ(SceneManager::ActiveName(), "Second");
  EXPECT_EQ(SceneManager::Current().Find("One"), nullptr);
  EXPECT_NE(SceneManager::Current().Find("Three"), nullptr);
  EXPECT_EQ(SceneManager::Current().objectCount(), 1u);
  EXPECT_EQ(CountOf("one.destroy"), 1);
  EXPECT_EQ(g_staticCounter, 7);
  EXPECT_NEAR(Time::timeSinceLevelLoad(), 0.0f, 1e-6f);
}

// Content still arriving: the load stays pending (said once) and happens on
// the first frame the gate opens; the gate does not hold a LoadNow.
TEST_F(LifecycleTest, APendingLoadWaitsForTheGate) {
  bool open = false;
  SceneManager::SetLoadGate([&open] { return open; });
  // The gate is already closed here, yet First becomes active.
  LoadScene("First", [](Scene&) { SceneObject::Create("One"); });
  EXPECT_EQ(SceneManager::ActiveName(), "First");
  SceneManager::Register("Second", [](Scene&) { SceneObject::Create("Two"); });
  SceneManager::Load("Second");
  Step(3);
  EXPECT_EQ(SceneManager::ActiveName(), "First");
  EXPECT_TRUE(SceneManager::LoadPending());
  // Three frames of waiting give one line, not three.
  EXPECT_EQ(Log::Count("waits for the rest of the game's files"), 1);
  open = true;
  Step();
  EXPECT_EQ(SceneManager::ActiveName(), "Second");
  EXPECT_FALSE(SceneManager::LoadPending());
  // The gate's lambda refers to a local of this test, so it must be taken out before that local
  // goes out of scope.
  SceneManager::SetLoadGate(nullptr);
}

TEST_F(LifecycleTest, LoadingAnUnknownSceneLogsAndStays) {
  LoadScene("Only", [](Scene&) { SceneObject::Create("X"); });
  SceneManager::Load("Nowhere");
  Step();
  EXPECT_EQ(SceneManager::ActiveName(), "Only");
  EXPECT_EQ(Log::Count("Nowhere"), 1);
}

TEST_F(LifecycleTest, FindingObjectsAndComponents) {
  LoadScene("A", [](Scene&) {
    SceneObject* root = SceneObject::Create("Street");
    SceneObject* st = SceneObject::Create("Static", root);
    SceneObject* house = SceneObject::Create("House 0", st);
    SceneObject::Create("Body", house)->AddComponent<Probe>("body");
    SceneObject* off = SceneObject::Create("Off", root);
    // Inactive when StartOnly is added. The component is still attached, and a search finds it
    // when told to include inactive objects.
    off->SetActive(false);
    off->AddComponent<StartOnly>();
  });
  Scene& s = SceneManager::Current();
  SceneObject* street = s.Find("Street");
  ASSERT_NE(street, nullptr);
  SceneObject* body = street->Find("Static/House 0/Body");
  ASSERT_NE(body, nullptr);
  // Path names the root too, whereas the path given to Find starts below the object searched.
  EXPECT_EQ(body->Path(), "Street/Static/House 0/Body");
  EXPECT_EQ(street->Find("Static/Nope"), nullptr);
  EXPECT_EQ(s.Find("Off"), nullptr);  // scene search skips inactive objects
  EXPECT_NE(street->Find("Off"), nullptr);  // a path below an object does not
  EXPECT_NE(street->GetComponentInChildren<Probe>(), nullptr);
  EXPECT_EQ(street->GetComponentInChildren<StartOnly>(), nullptr);
  EXPECT_NE(street->GetComponentInChildren<StartOnly>(true), nullptr);
  EXPECT_EQ(s.FindObjectsOfType<Probe>().size(), 1u);
  // The search upward begins at the object itself, so it returns the body's own probe.
  EXPECT_EQ(body->GetComponentInParent<Probe>(), body->GetComponent<Probe>());
  // The name comes without its namespaces.
  EXPECT_EQ(body->GetComponent<Probe>()->TypeName(), "Probe");
}

TEST_F(LifecycleTest, ReparentingKeepsWorldPoseOrLocalValues) {
  LoadScene("A", [](Scene&) {});
  SceneObject* a = SceneObject::Create("A");
  a->transform().SetLocalPosition({10, 0, 0});
  a->transform().SetLocalRotation(Euler(0, 90, 0));
  a->transform().SetLocalScale({2, 2, 2});
  SceneObject* b = SceneObject::Create("B");
  b->transform().SetLocalPosition({10, 0, 2});
  // Keeping the world pose rewrites the local values: under a parent at (10,0,0), turned 90 and
  // scaled 2, the world offset (0,0,2) becomes local (-1,0,0) and the local scale 0.5.
  b->SetParent(a, true);
  EXPECT_NEAR(glm::distance(b->transform().position(), Vec3(10, 0, 2)), 0.0f, 1e-5f);
  EXPECT_NEAR(b->transform().lossyScale().x, 1.0f, 1e-5f);
  SceneObject* c = SceneObject::Create("C");
  c->transform().SetLocalPosition({0, 0, 1});
  c->SetParent(a, false);
  // Local (0,0,1) under a parent turned 90 and scaled 2: 2 m east of it.
  EXPECT_NEAR(glm::distance(c->transform().position(), Vec3(12, 0, 0)), 0.0f, 1e-5f);
  // A cycle is refused.
  a->SetParent(c);
  EXPECT_EQ(a->parent(), nullptr);
}

// Every object's version grows exactly when its own values, an ancestor's or
// its parent change, however the reads in between fell (a read keeps the
// value until the next move above).
TEST_F(LifecycleTest, VersionGrowsWithEveryMoveAboveAndOnlyThen) {
  LoadScene("A", [](Scene&) {});
  SceneObject* root = SceneObject::Create("Root");
  SceneObject* mid = SceneObject::Create("Mid");
  SceneObject* leaf = SceneObject::Create("Leaf");
  SceneObject* other = SceneObject::Create("Other");
  mid->SetParent(root);
  leaf->SetParent(mid);
  // The order must match the letters "rmlo" and the columns of grew, as all three share one index.
  SceneObject* all[] = {root, mid, leaf, other};
  // Hides the fixture's Step function for the rest of this test.
  struct Step {
    const char* what;
    std::function<void()> act;
    const char* reads;  // which objects are read before the check ("rmlo" = all)
    bool grew[4];       // root, mid, leaf, other
  } steps[] = {
      {"nothing moved", [] {}, "rmlo", {false, false, false, false}},
      {"the leaf moves", [&] { leaf->transform().SetLocalPosition({0, 1, 0}); }, "rmlo", {false, false, true, false}},
      {"the root moves, only the leaf read", [&] { root->transform().SetLocalPosition({1, 0, 0}); }, "l",
       {true, true, true, false}},
      {"the root moves again, only the leaf read", [&] { root->transform().SetLocalPosition({2, 0, 0}); }, "l",
       {true, true, true, false}},
      {"the middle turns, nothing read between", [&] { mid->transform().SetLocalRotation(Euler(0, 30, 0)); }, "",
       {false, true, true, false}},
      {"the world matrix read, then the root moves",
       [&] {
         (void)leaf->transform().localToWorld();
         // The matrix read just before may leave the leaf holding a computed value; the move must
         // still reach it.
         root->transform().SetLocalScale({2, 2, 2});
       },
       "rmlo", {true, true, true, false}},
      {"the leaf goes under the other", [&] { leaf->SetParent(other); }, "rmlo", {false, false, true, false}},
      {"the other moves", [&] { other->transform().SetLocalPosition({0, 0, 5}); }, "rmlo", {false, false, true, true}},
      {"the middle moves, no longer above the leaf", [&] { mid->transform().SetLocalPosition({0, 3, 0}); }, "rmlo",
       {false, true, false, false}},
  };
  uint64_t last[4];
  // Taken after the tree is built, so the parenting above does not count as growth.
  for (int i = 0; i < 4; ++i) last[i] = all[i]->transform().version();
  for (const Step& s : steps) {
    s.act();
    // A letter's position in "rmlo" is the object's index: 'l' gives 2, the leaf.
    for (const char* r = s.reads; *r; ++r) (void)all[std::string("rmlo").find(*r)]->transform().version();
    for (int i = 0; i < 4; ++i) {
      // This reads all four, so each step starts with everything read; the listed reads vary just
      // what happens between the move and the check.
      const uint64_t v = all[i]->transform().version();
      EXPECT_EQ(v > last[i], s.grew[i]) << s.what << ": " << all[i]->name();
      // The comparison above takes a version that shrank for one that did not grow; this tells
      // them apart.
      EXPECT_GE(v, last[i]) << s.what << ": " << all[i]->name();
      last[i] = v;
    }
  }
}

// A watched transform is listed once as soon as a move may have changed its
// version (its own, an ancestor's, a new parent), never for moves elsewhere,
// and leaves the list when its object goes.
TEST_F(LifecycleTest, WatchedTransformsAreListedOnceWhenTheyMayHaveMoved) {
  LoadScene("A", [](Scene&) {});
  SceneObject* root = SceneObject::Create("Root");
  SceneObject* leaf = SceneObject::Create("Leaf");
  SceneObject* other = SceneObject::Create("Other");
  SceneObject* gone = SceneObject::Create("Gone");
  leaf->SetParent(root);
  leaf->transform().Watch();
  gone->transform().Watch();
  auto settle = [&] {  // the watcher's pass: every watched version read, the list emptied
    (void)leaf->transform().version();
    (void)gone->transform().version();
    Transform::ClearMoved();
  };
  // Building the tree may have listed the watched transforms, so the cases start from an empty
  // list.
  settle();
  auto listed = [](SceneObject* o) {
    // Counts by address, so a transform listed twice shows up as 2 rather than passing.
    return static_cast<int>(std::count(Transform::Moved().begin(), Transform::Moved().end(), &o->transform()));
  };
  struct Case {
    const char* what;
    std::function<void()> act;
    int leafListed;
  } cases[] = {
      {"the root moves", [&] { root->transform().SetLocalPosition({1, 0, 0}); }, 1},
      {"the root moves twice", [&] {
         // Two moves with no pass between them must still give one entry.
         root->transform().SetLocalPosition({2, 0, 0});
         root->transform().SetLocalPosition({3, 0, 0});
       }, 1},
      {"the leaf turns", [&] { leaf->transform().SetLocalRotation(Euler(0, 10, 0)); }, 1},
      {"another object moves", [&] { other->transform().SetLocalPosition({0, 0, 4}); }, 0},
      {"the leaf goes under the other", [&] { leaf->SetParent(other); }, 1},
      {"the root moves, no longer above", [&] { root->transform().SetLocalPosition({5, 0, 0}); }, 0},
  };
  for (const Case& c : cases) {
    c.act();
    EXPECT_EQ(listed(leaf), c.leafListed) << c.what;
    // Comes after the check, since it empties the list, and keeps one case's entry out of the
    // next.
    settle();
  }
  gone->transform().SetLocalPosition({0, 1, 0});
  leaf->transform().SetLocalPosition({0, 2, 0});
  // Both entries must be there first, or the drop to one below would prove nothing.
  ASSERT_EQ(Transform::Moved().size(), 2u);
  gone->Destroy();
  // Destruction waits for the frame, so the entry goes here; left in the list, it would point at a
  // dead transform.
  Step();
  ASSERT_EQ(Transform::Moved().size(), 1u);
  EXPECT_EQ(Transform::Moved()[0], &leaf->transform());
  // The list is static and would otherwise carry the leaf's entry past this test.
  Transform::ClearMoved();
}

}  // namespace
}  // namespace eng
