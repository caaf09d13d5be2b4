#pragma once
// Helpers for the tests of the street's houses, props and stalls: a builder
// whose own build steps make nothing (so a test calls one step on a clean
// slate), access to the private steps, a draw counter for the seeded
// generator and small scene queries.
#include <functional>
#include <string>
#include <vector>

#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "game/kit/SeededRandom.h"
#include "game/street/TavroStreet.h"
#include "tests/game/street/street_fixture.h"
#include "tests/support/test_support.h"

namespace tavro {

struct StreetPropsTestAccess {
  static void House(TavroStreet& s, float x0, float width, int32_t side) { s.House(x0, width, side); }
  static void Poles(TavroStreet& s) { s.Poles(); }
  static void StreetProps(TavroStreet& s) { s.StreetProps(); }
};

namespace test {

// A street builder with every protected step opened; `empty` makes its own
// Build and AfterBuild do nothing, so only the roots exist after the pipeline.
class OpenStreet : public TavroStreet {
public:
  bool empty = false;  // skip the street's own build steps
  using TavroStreet::Awning;
  using TavroStreet::Balcony;
  using TavroStreet::ChaiStall;
  using TavroStreet::FlatBench;
  using TavroStreet::Grill;
  using TavroStreet::HandPump;
  using TavroStreet::LedBorder;
  using TavroStreet::LittiCart;
  using TavroStreet::OpenShop;
  using TavroStreet::Peepal;
  using TavroStreet::Use;
  using TavroStreet::WaterStream;
  using TavroStreet::Wire;

  void House(float x0, float width, int32_t side) { StreetPropsTestAccess::House(*this, x0, width, side); }
  void Poles() { StreetPropsTestAccess::Poles(*this); }
  void StreetProps() { StreetPropsTestAccess::StreetProps(*this); }

protected:
  void Build() override {
    if (!empty) TavroStreet::Build();
  }
  void AfterBuild() override {
    if (!empty) TavroStreet::AfterBuild();
  }
};

// How many numbers were drawn to get from `before` to `after` (-1 beyond `limit`).
inline int DrawsBetween(SeededRandom before, const SeededRandom& after, int limit = 100000) {
  for (int n = 0; n <= limit; ++n) {
    SeededRandom a = before;
    SeededRandom b = after;
    bool same = true;
    for (int k = 0; k < 8 && same; ++k) same = a.NextRaw() == b.NextRaw();
    if (same) return n;
    before.NextRaw();
  }
  return -1;
}

// Every object at or below `root` whose name is `name`, depth first.
inline std::vector<eng::SceneObject*> Named(eng::SceneObject* root, const std::string& name) {
  std::vector<eng::SceneObject*> out;
  std::function<void(eng::SceneObject*)> walk = [&](eng::SceneObject* o) {
    if (o->name() == name) out.push_back(o);
    for (eng::SceneObject* c : o->children()) walk(c);
  };
  walk(root);
  return out;
}

inline int CountNamed(eng::SceneObject* root, const std::string& name) {
  return static_cast<int>(Named(root, name).size());
}

class StreetPropsTest : public eng::test::EngineTest {
protected:
  // Loads a scene with one builder: `configure` sets its fields before its
  // object becomes active, which runs the build.
  OpenStreet* Make(const std::function<void(OpenStreet&)>& configure) {
    OpenStreet* builder = nullptr;
    LoadScene("street", [&](eng::Scene&) {
      eng::SceneObject* go = eng::SceneObject::Create("Street");
      go->SetActive(false);
      builder = go->AddComponent<OpenStreet>();
      builder->mats = FullMaterialSet();
      configure(*builder);
      go->SetActive(true);
    });
    return builder;
  }
  // A builder with the roots only.
  OpenStreet* MakeEmpty(int32_t seed = 20261207) {
    return Make([seed](OpenStreet& b) {
      b.empty = true;
      b.seed = seed;
    });
  }
};

}  // namespace test
}  // namespace tavro
