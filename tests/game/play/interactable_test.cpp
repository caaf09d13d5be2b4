// Use points, map markers and the pump's handle: the prompt forms, the hand
// prop copied from a template object, the marker registry following enable,
// disable and destruction, and what the pump's water and handle switches do.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/audio/audio.h"
#include "engine/core/scene_object.h"
#include "engine/render/material.h"
#include "engine/render/mesh_renderer.h"
#include "game/play/HandPumpStation.h"
#include "game/play/Interactable.h"
#include "game/map/MapSystem.h"
#include "game/kit/MeshKit.h"
#include "game/kit/PropSet.h"
#include "tests/support/test_support.h"

namespace tavro {
namespace {

using eng::SceneObject;
using eng::Vec3;

class InteractableTest : public eng::test::EngineTest {
protected:
  SceneObject* Root() {
    SceneObject* root = nullptr;
    LoadScene("spots", [&](eng::Scene&) { root = SceneObject::Create("Root"); });
    return root;
  }
};

TEST_F(InteractableTest, PromptShowsThePriceOnlyWhenThereIsOne) {
  SceneObject* root = Root();
  struct Case {
    const char* verb;
    int cost;
    const char* prompt;
  } cases[] = {
      {"Buy chai", 10, "[E]  Buy chai  \u2014  \u20B910"},
      {"Buy litti chokha", 20, "[E]  Buy litti chokha  \u2014  \u20B920"},
      {"Sit", 0, "[E]  Sit"},
      {"Use hand pump", -3, "[E]  Use hand pump"},
  };
  for (const Case& c : cases) {
    auto* it = SceneObject::Create("Spot", root)->AddComponent<Interactable>();
    it->verb = c.verb;
    it->cost = c.cost;
    EXPECT_EQ(it->Prompt(), c.prompt);
  }
  // A new spot: sit, free, open-ended, 1.6 m; without an anchor it serves itself.
  auto* fresh = SceneObject::Create("Fresh", root)->AddComponent<Interactable>();
  EXPECT_EQ(fresh->Prompt(), "[E]  Sit");
  EXPECT_EQ(fresh->actionId, 4);
  EXPECT_FLOAT_EQ(fresh->radius, 1.6f);
  EXPECT_FLOAT_EQ(fresh->handPropHeight, 0.08f);
  EXPECT_EQ(fresh->anchor.get(), nullptr);
  EXPECT_EQ(fresh->AnchorOrSelf(), &fresh->object());
  SceneObject* other = SceneObject::Create("Other", root);
  fresh->anchor = other;
  EXPECT_EQ(fresh->AnchorOrSelf(), other);
  fresh->Reset();
  EXPECT_EQ(fresh->anchor.get(), &fresh->object());
}

TEST_F(InteractableTest, TemplateHandPropIsCopiedScaledAndRested) {
  SceneObject* root = Root();
  auto bark = eng::Material::Create("bark");
  SceneObject* tmpl =
      MeshKit::Part(root, "LittiInHand", MeshKit::Sphere(), bark, Vec3(0.0f), Vec3(0.07f), {.shadows = false});
  tmpl->SetActive(false);
  SceneObject* hand = SceneObject::Create("Hand", root);
  hand->transform().SetLocalPosition(Vec3(1.0f, 1.2f, 0.0f));
  hand->transform().SetLocalScale(Vec3(2.0f));

  const HandProp empty;
  EXPECT_FALSE(empty);
  EXPECT_EQ(empty.Place(hand, Vec3(0.0f), 0.0f, 0.1f), nullptr);

  const HandProp prop(tmpl);
  ASSERT_TRUE(prop);
  SceneObject* held = prop.Place(hand, Vec3(0.0f, 0.05f, 0.0f), 30.0f, 0.1f);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->parent(), hand);
  EXPECT_TRUE(held->activeInHierarchy());
  EXPECT_FALSE(tmpl->activeSelf());
  auto* r = held->GetComponent<eng::MeshRenderer>();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->material(), bark);
  EXPECT_FALSE(r->shadowCasting);
  const eng::Bounds b = PropSet::Bounds(held);
  EXPECT_NEAR(b.size().y, 0.1f, 1e-4f);
  EXPECT_NEAR(b.min().y, hand->transform().TransformPoint(Vec3(0.0f, 0.05f, 0.0f)).y, 1e-4f);
  // The template is untouched by the copy.
  EXPECT_EQ(tmpl->transform().localScale(), Vec3(0.07f));
}

TEST_F(InteractableTest, MarkersListThemselvesWhileEnabled) {
  MapMarker::All.clear();
  SceneObject* root = Root();
  auto* a = SceneObject::Create("Marker Temple", root)->AddComponent<MapMarker>();
  a->label = "Temple";
  auto* b = SceneObject::Create("Marker Pump", root)->AddComponent<MapMarker>();
  EXPECT_EQ(b->color, eng::Color(1.0f, 1.0f, 1.0f, 1.0f));
  ASSERT_EQ(MapMarker::All, (std::vector<MapMarker*>{a, b}));

  a->object().SetActive(false);
  EXPECT_EQ(MapMarker::All, (std::vector<MapMarker*>{b}));
  a->object().SetActive(true);  // back at the end
  EXPECT_EQ(MapMarker::All, (std::vector<MapMarker*>{b, a}));
  b->SetEnabled(false);
  EXPECT_EQ(MapMarker::All, (std::vector<MapMarker*>{a}));
  b->SetEnabled(true);

  a->object().Destroy();
  Step();
  EXPECT_EQ(MapMarker::All, (std::vector<MapMarker*>{b}));
  // A scene load takes the rest with it.
  LoadScene("next", [](eng::Scene&) {});
  EXPECT_TRUE(MapMarker::All.empty());
}

TEST_F(InteractableTest, PumpShowsWaterAndTurnsItsHandle) {
  SceneObject* root = Root();
  auto* st = SceneObject::Create("HandPump", root)->AddComponent<HandPumpStation>();
  SceneObject* water = SceneObject::Create("WaterStream", &st->object());
  water->SetActive(false);
  SceneObject* pivot = SceneObject::Create("HandlePivot", &st->object());
  auto* sound = SceneObject::Create("WaterSound", &st->object())->AddComponent<eng::AudioSource>();
  sound->clip = eng::AudioClip::Create("water", std::vector<float>(44100, 0.0f));
  sound->loop = true;
  st->water = water;
  st->handlePivot = pivot;
  st->waterSound = sound;
  Step();
  // At start the handle is up.
  EXPECT_FLOAT_EQ(st->angle, 14.0f);
  EXPECT_NEAR(eng::DeltaAngle(pivot->transform().localEulerAngles().z, 14.0f), 0.0f, 1e-3f);
  // Apply turns the pivot about its own z axis only.
  st->angle = -20.0f;
  st->Apply();
  const Vec3 e = pivot->transform().localEulerAngles();
  EXPECT_NEAR(eng::DeltaAngle(e.z, -20.0f), 0.0f, 1e-3f);
  EXPECT_NEAR(eng::DeltaAngle(e.x, 0.0f), 0.0f, 1e-3f);
  EXPECT_NEAR(eng::DeltaAngle(e.y, 0.0f), 0.0f, 1e-3f);

  // Water on shows the stream and starts the sound; on again keeps it running
  // where it is; off hides and stops both.
  st->SetWater(true);
  EXPECT_TRUE(water->activeSelf());
  EXPECT_TRUE(sound->isPlaying());
  sound->SetTime(0.5f);
  st->SetWater(true);
  EXPECT_TRUE(sound->isPlaying());
  EXPECT_NEAR(sound->time(), 0.5f, 1e-3f);
  st->SetWater(false);
  EXPECT_FALSE(water->activeSelf());
  EXPECT_FALSE(sound->isPlaying());
  st->SetWater(false);
  EXPECT_FALSE(water->activeSelf());

  // A pump with neither a pivot nor water keeps its angle and makes nothing.
  auto* bare = SceneObject::Create("Bare", root)->AddComponent<HandPumpStation>();
  Step();
  bare->angle = 5.0f;
  bare->Apply();
  bare->SetWater(true);
  bare->SetWater(false);
  EXPECT_FLOAT_EQ(bare->angle, 5.0f);
  EXPECT_TRUE(bare->object().children().empty());
  EXPECT_EQ(bare->object().transform().localRotation(), eng::Quat(1.0f, 0.0f, 0.0f, 0.0f));
}

}  // namespace
}  // namespace tavro
