// The life of the streets in the real scenes, headless: nobody ends up in a
// wall, a stall or another person; the player walks the bazaar end to end
// without being held up; the same seed gives the same crowd at the same
// time; the builders' part of the dump is the same with the life as without;
// and a passer-by greeted answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/anim/animator.h"
#include "engine/anim/humanoid.h"
#include "engine/core/args.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/render/camera.h"
#include "engine/render/mesh_renderer.h"
#include "engine/platform/input.h"
#include "engine/ui/ui.h"
#include "game/dev/SceneDump.h"
#include "game/app/Scenes.h"
#include "game/life/Figures.h"
#include "game/life/StreetLife.h"
#include "game/hud/Hud.h"
#include "game/player/FollowCamera.h"
#include "game/play/Interactable.h"
#include "game/play/PlayerInteractor.h"
#include "game/player/PlayerController.h"
#include "game/street/TavroStreet.h"
#include "game/touch/TouchInput.h"
#include "game/travel/AutoCapture.h"
#include "tests/support/test_support.h"

namespace tavro::test {
namespace {

using eng::Vec2;
using eng::Vec3;

class LifeTest : public eng::test::EngineTest {
protected:
  void TearDown() override {
    eng::Input::Reset();
    TouchInput::Reset();
    StreetLife::Enabled = true;
    TavroStreet::SeedOverride.reset();
    EngineTest::TearDown();
  }

  StreetLife* Load(const char* scene) {
    eng::Args::Set(std::vector<std::string>{"tavro"});
    eng::Input::Reset();
    AutoCapture::switched = true;
    RegisterScenes();
    if (!eng::SceneManager::LoadNow(scene)) return nullptr;
    player = eng::SceneManager::Current().FindObjectOfType<PlayerController>();
    return eng::SceneManager::Current().FindObjectOfType<StreetLife>();
  }

  // Where everyone of the life stands now.
  static std::vector<Vec3> Places(const StreetLife& life) {
    std::vector<Vec3> out;
    for (const auto& a : life.agents()) out.push_back(Vec3(a.pos.x, a.yaw, a.pos.y));
    return out;
  }

  // Steps the bazaar twelve seconds checking its rickshaw rider each frame.
  void CheckRider(StreetLife* life) {
    using H = eng::HumanBone;
    ASSERT_NE(life, nullptr);
    const StreetLife::Agent* cart = nullptr;
    for (const auto& a : life->agents())
      if (a.vehicle && a.animator) cart = &a;
    ASSERT_NE(cart, nullptr);
    ASSERT_TRUE(cart->animator->isHuman());
    const RickshawRig& rig = cart->cart;
    const eng::Animator& rider = *cart->animator;
    // Everything in the rickshaw's frame.
    auto at = [&](H h) { return rig.root->transform().InverseTransformPoint(rider.GetBoneTransform(h)->position()); };
    auto local = [&](const eng::SceneObject* o) { return rig.root->transform().InverseTransformPoint(o->transform().position()); };
    // Where the pedals go round and how far the ankle comes from it, per side.
    float lowestAnkle[2] = {1e9f, 1e9f}, highestAnkle[2] = {-1e9f, -1e9f};
    int moving = 0;
    Step(6);  // a far figure is posed every sixth frame
    for (int frame = 0; frame < 30 * 12; ++frame) {
      Step(1);
      SCOPED_TRACE("frame " + std::to_string(frame));
      moving += cart->speed > 0.1f ? 1 : 0;
      // The cranks turn as the wheels do.
      EXPECT_LT(eng::Angle(rig.cranks->transform().localRotation(), rig.wheels[1]->transform().localRotation()), 0.5f);
      const Vec3 seat = local(rig.saddle);
      const Vec3 hips = at(H::Hips);
      EXPECT_NEAR(hips.y - seat.y, 0.10f, 0.02f) << "the hips on the saddle";
      EXPECT_NEAR(hips.z - seat.z, -0.03f, 0.02f);
      EXPECT_NEAR(hips.x, 0.0f, 0.01f);
      for (int side = 0; side < 2; ++side) {
        SCOPED_TRACE(side == 0 ? "left" : "right");
        const Vec3 grip = rig.grips[static_cast<size_t>(side)];
        const Vec3 hand = at(side == 0 ? H::LeftHand : H::RightHand);
        EXPECT_LT(glm::length(hand - grip), 0.09f) << "the hand at its grip";
        EXPECT_GT(hand.x * (side == 0 ? -1.0f : 1.0f), 0.15f) << "each hand on its own side";
        const Vec3 pedal = local(rig.cranks) + rig.cranks->transform().localRotation() * RickshawRig::PedalOffset(side);
        const Vec3 ball = at(side == 0 ? H::LeftToes : H::RightToes);
        EXPECT_LT(glm::length(ball - (pedal + Vec3(0.0f, 0.02f, 0.0f))), 0.03f) << "the foot on its pedal";
        EXPECT_GT(ball.x * (side == 0 ? -1.0f : 1.0f), 0.1f) << "each foot on its own side";
        const float ankle = at(side == 0 ? H::LeftFoot : H::RightFoot).y;
        lowestAnkle[side] = std::min(lowestAnkle[side], ankle);
        highestAnkle[side] = std::max(highestAnkle[side], ankle);
      }
    }
    EXPECT_GT(moving, 30) << "the rickshaw went along";
    for (int side = 0; side < 2; ++side) EXPECT_GT(highestAnkle[side] - lowestAnkle[side], 0.25f) << "the legs go round with the pedals";
  }

  PlayerController* player = nullptr;
};

TEST_F(LifeTest, NobodyStandsInsideAnythingOverAMinuteInEitherScene) {
  struct Case {
    const char* scene;
    int people, animals;  // at least
  };
  for (const Case& c : {Case{"SirsautBazaar", 25, 4}, Case{"Kirnauli", 15, 8}}) {
    SCOPED_TRACE(c.scene);
    StreetLife* life = Load(c.scene);
    ASSERT_NE(life, nullptr);
    EXPECT_GE(life->people(), c.people);
    EXPECT_GE(static_cast<int>(life->agents().size()) - life->people(), c.animals);
    EXPECT_EQ(life->Check(), "") << "at the start";
    float moved = 0.0f;
    const std::vector<Vec3> start = Places(*life);
    for (int second = 1; second <= 60; ++second) {
      RunFor(1.0f);
      ASSERT_EQ(life->Check(), "") << "after " << second << " s";
    }
    const std::vector<Vec3> end = Places(*life);
    for (size_t i = 0; i < start.size(); ++i) moved += std::hypot(end[i].x - start[i].x, end[i].z - start[i].z);
    EXPECT_GT(moved, 100.0f) << "the walkers walk";
  }
}

TEST_F(LifeTest, ThePlayerWalksTheBazaarEndToEndNeverHeldUpOverTwoSeconds) {
  StreetLife* life = Load("SirsautBazaar");
  ASSERT_NE(life, nullptr);
  ASSERT_NE(player, nullptr);
  RunFor(0.5f);
  player->Warp(Vec3(-86.0f, 0.1f, 1.6f), 90.0f);
  if (auto* cam = eng::SceneManager::Current().FindObjectOfType<FollowCamera>()) cam->yaw = 90.0f;
  eng::Input::SetKey(eng::Key::W, true);
  float lastX = player->transform().position().x, stalled = 0.0f, worst = 0.0f;
  const float dt = 1.0f / 30.0f;
  for (int frame = 0; frame < 30 * 150 && player->transform().position().x < 48.0f; ++frame) {
    Step(1, dt);
    const float x = player->transform().position().x;
    stalled = x - lastX < 0.5f * dt ? stalled + dt : 0.0f;
    worst = std::max(worst, stalled);
    lastX = x;
  }
  eng::Input::SetKey(eng::Key::W, false);
  EXPECT_GE(player->transform().position().x, 48.0f) << "the walk reached the street's end";
  EXPECT_LE(worst, 2.0f);
  EXPECT_LE(life->longestHold(), 2.0f);
}

TEST_F(LifeTest, TheSameSeedGivesTheSameCrowdAtTheSameTime) {
  std::vector<Vec3> runs[3];
  for (int run = 0; run < 3; ++run) {
    if (run == 2) TavroStreet::SeedOverride = 7;
    StreetLife* life = Load("SirsautBazaar");
    ASSERT_NE(life, nullptr);
    Step(240);  // 8 s in frames of 1/30 s
    runs[run] = Places(*life);
  }
  ASSERT_FALSE(runs[0].empty());
  EXPECT_EQ(runs[0], runs[1]);
  EXPECT_NE(runs[0], runs[2]) << "another seed, another crowd";
}

TEST_F(LifeTest, TheBuildersPartOfTheDumpIsTheSameWithoutTheLife) {
  for (const char* scene : {"SirsautBazaar", "Kirnauli"}) {
    SCOPED_TRACE(scene);
    RegisterScenes();
    std::string with, without;
    ASSERT_TRUE(SceneDump::Build(scene, std::nullopt, with));
    StreetLife::Enabled = false;
    ASSERT_TRUE(SceneDump::Build(scene, std::nullopt, without));
    StreetLife::Enabled = true;
    const size_t life = with.find("\n# life people ");
    ASSERT_NE(life, std::string::npos);
    EXPECT_EQ(with.substr(0, life + 1), without);
    EXPECT_NE(with.find("\nLife/Person 0\t", life), std::string::npos);
    EXPECT_NE(with.find("\nLife/Crowd\t", life), std::string::npos);
  }
}

// The crowd's one mesh holds every figure whole: each list has a value per
// vertex, each figure's triangles use vertices of its own, and each of those
// vertices follows only bones of that figure (a person's skeleton, an
// animal's or a vehicle's own bones).
TEST_F(LifeTest, EachFigureOfTheCrowdMovesWithItsOwnBones) {
  for (const char* scene : {"SirsautBazaar", "Kirnauli"}) {
    SCOPED_TRACE(scene);
    StreetLife* life = Load(scene);
    ASSERT_NE(life, nullptr);
    ASSERT_NE(life->crowd(), nullptr);
    const CrowdMesh& fig = life->figures();
    const eng::Mesh& m = *fig.mesh;
    const size_t n = m.vertices.size();
    ASSERT_GT(n, 0u);
    EXPECT_EQ(m.normals.size(), n);
    EXPECT_EQ(m.colors.size(), n);
    EXPECT_EQ(m.boneIndices.size(), n);
    EXPECT_EQ(m.boneWeights.size(), n);
    EXPECT_TRUE(m.uvs.empty() || m.uvs.size() == n);
    EXPECT_EQ(m.bindPoses.size(), fig.bones.size());
    EXPECT_EQ(m.indices, fig.all) << "every figure drawn before the first frame";
    // The figure's own object: the life's child that `o` is under.
    const eng::SceneObject* lifeObject = &life->object();
    auto figureOf = [&](const eng::SceneObject* o) {
      while (o && o->parent() != lifeObject) o = o->parent();
      return o;
    };
    std::vector<int> owner(n, -1);
    uint32_t next = 0;
    for (size_t i = 0; i < fig.pieces.size(); ++i) {
      const CrowdMesh::Piece& p = fig.pieces[i];
      SCOPED_TRACE("figure " + std::to_string(i));
      ASSERT_EQ(p.start, next) << "the figures' runs follow each other";
      next += p.count;
      ASSERT_LE(next, fig.all.size());
      const eng::SceneObject* figure = figureOf(p.at);
      ASSERT_NE(figure, nullptr);
      size_t strays = 0, shared = 0;
      for (uint32_t k = p.start; k < p.start + p.count; ++k) {
        const uint32_t v = fig.all[k];
        ASSERT_LT(v, n);
        shared += owner[v] >= 0 && owner[v] != static_cast<int>(i) ? 1 : 0;
        owner[v] = static_cast<int>(i);
        for (int b = 0; b < 4; ++b) {
          if (m.boneWeights[v][b] <= 0.0f) continue;
          const size_t bone = m.boneIndices[v][b];
          ASSERT_LT(bone, fig.bones.size());
          strays += figureOf(fig.bones[bone].get()) != figure ? 1 : 0;
        }
      }
      EXPECT_EQ(shared, 0u) << figure->name() << " shares vertices with another figure";
      EXPECT_EQ(strays, 0u) << figure->name() << " follows another figure's bones";
    }
    EXPECT_EQ(next, fig.all.size());
    EXPECT_EQ(std::count(owner.begin(), owner.end(), -1), 0) << "every vertex is a figure's";
  }
}

// The crowd's one mesh draws the figures the camera sees (and those whose
// shadows may reach the view) and leaves out those behind it or far off;
// turning round swaps them.
TEST_F(LifeTest, TheCrowdDrawsOnlyTheFiguresTheCameraSees) {
  StreetLife* life = Load("SirsautBazaar");
  ASSERT_NE(life, nullptr);
  ASSERT_NE(life->crowd(), nullptr);
  eng::Camera* cam = eng::Camera::main();
  ASSERT_NE(cam, nullptr);
  Step(1);
  const CrowdMesh& fig = life->figures();
  const Vec3 eye(0.0f, 1.7f, 1.6f);
  for (float yaw : {90.0f, -90.0f}) {
    SCOPED_TRACE(yaw);
    cam->transform().SetPositionAndRotation(eye, eng::Euler(5.0f, yaw, 0.0f));
    life->ShowSeen();
    ASSERT_EQ(life->shown().size(), fig.pieces.size());
    const Vec3 ahead = cam->transform().forward();
    size_t drawn = 0, ahead10 = 0, behind10 = 0;
    for (size_t i = 0; i < fig.pieces.size(); ++i) {
      const Vec3 at = fig.pieces[i].at->transform().position();
      const Vec3 rel = at - eye;
      const float along = glm::dot(rel, ahead), across = glm::length(rel - along * ahead);
      if (life->shown()[i]) drawn += fig.pieces[i].count;
      if (along > 5.0f && along < 60.0f && across < 0.3f * along) {
        ++ahead10;
        EXPECT_TRUE(life->shown()[i]) << "a figure " << along << " m ahead is drawn";
      }
      if (along < -12.0f) {
        ++behind10;
        EXPECT_FALSE(life->shown()[i]) << "a figure " << -along << " m behind is left out";
      }
    }
    EXPECT_GT(ahead10, 3u);
    EXPECT_GT(behind10, 3u);
    EXPECT_EQ(life->crowd()->sharedMesh->indices.size(), drawn) << "the mesh draws the figures shown";
    EXPECT_LT(drawn, fig.all.size());
  }
}

// The rickshaw's rider sits on the saddle and pedals: over a few turns of
// the wheels, moving and stopped, his hips are on the saddle, his hands at
// the grips and the balls of his feet on the pedals, which turn with the
// wheels; his legs come round with them.
TEST_F(LifeTest, TheRickshawRiderSitsOnTheSaddleHoldsTheGripsAndPedals) {
  // Other seeds draw riders of other heights (the saddle is set to each).
  for (int seed : {-1, 3, 7, 11}) {
    if (seed >= 0) TavroStreet::SeedOverride = seed;
    SCOPED_TRACE("seed " + std::to_string(seed));
    CheckRider(Load("SirsautBazaar"));
  }
}

TEST_F(LifeTest, AGreetedPasserByTurnsAndAnswers) {
  struct Case {
    const char* what;
    bool touch;
  };
  for (const Case& c : {Case{"the E key", false}, Case{"the touch Use button", true}}) {
    SCOPED_TRACE(c.what);
    StreetLife* life = Load("SirsautBazaar");
    ASSERT_NE(life, nullptr);
    RunFor(0.5f);
    // Someone standing in a group, and the player 1.1 m from them, facing them.
    const StreetLife::Agent* who = nullptr;
    for (const auto& a : life->agents())
      if (!a.animal && a.group >= 0) { who = &a; break; }
    ASSERT_NE(who, nullptr);
    const float yawBefore = who->faceYaw;
    const Vec2 away(eng::fm::Sin((yawBefore + 180.0f) * eng::kDeg2Rad), eng::fm::Cos((yawBefore + 180.0f) * eng::kDeg2Rad));
    const Vec2 side = who->pos + Vec2(away.y, -away.x) * 1.1f;  // at its side, so it has to turn
    const float yawToIt = std::atan2(who->pos.x - side.x, who->pos.y - side.y) * eng::kRad2Deg;
    player->Warp(Vec3(side.x, who->y + 0.05f, side.y), yawToIt);
    Step(3);
    EXPECT_EQ(Hud::Get()->CurrentPrompt(), "[E]  Namaste");
    if (c.touch) TouchInput::Use = true;
    else eng::Input::SetKey(eng::Key::E, true);
    Step();
    TouchInput::Use = false;
    eng::Input::SetKey(eng::Key::E, false);
    const auto& replies = StreetLife::Replies();
    EXPECT_NE(std::find(replies.begin(), replies.end(), Hud::Get()->toast->text), replies.end())
        << "toast: " << Hud::Get()->toast->text;
    RunFor(1.0f);
    EXPECT_EQ(who->task, StreetLife::Agent::Task::Greet);
    const float toPlayer = std::atan2(side.x - who->pos.x, side.y - who->pos.y) * eng::kRad2Deg;
    EXPECT_LT(std::fabs(eng::DeltaAngle(who->yaw, toPlayer)), 25.0f) << "turned to the player";
    RunFor(3.0f);
    EXPECT_NE(who->task, StreetLife::Agent::Task::Greet) << "and went on";
  }
}

TEST_F(LifeTest, SomeoneSeatedGetsUpForThePlayerWhoThenSitsThere) {
  for (const char* scene : {"SirsautBazaar", "Kirnauli"}) {
    SCOPED_TRACE(scene);
    StreetLife* life = Load(scene);
    ASSERT_NE(life, nullptr);
    RunFor(0.5f);
    const StreetLife::Agent* sitter = nullptr;
    for (const auto& a : life->agents())
      if (a.task == StreetLife::Agent::Task::Sit) { sitter = &a; break; }
    ASSERT_NE(sitter, nullptr) << "someone sits";
    Interactable* seat = nullptr;
    for (Interactable* it : eng::SceneManager::Current().FindObjectsOfType<Interactable>()) {
      const Vec3 p = it->AnchorOrSelf()->transform().position();
      if (!it->onUse && std::hypot(p.x - sitter->pos.x, p.z - sitter->pos.y) < 0.05f) seat = it;
    }
    ASSERT_NE(seat, nullptr);
    ASSERT_FALSE(seat->occupied) << "a passer-by never takes a seat from the player";
    // The player from 3 m in front of the seat, sent to sit on it.
    const Vec3 a = seat->AnchorOrSelf()->transform().position(), f = seat->AnchorOrSelf()->transform().forward();
    player->Warp(Vec3(a.x + f.x * 3.0f, a.y + 0.05f, a.z + f.z * 3.0f), std::atan2(-f.x, -f.z) * eng::kRad2Deg);
    Step(2);
    auto* interactor = eng::SceneManager::Current().FindObjectOfType<PlayerInteractor>();
    ASSERT_NE(interactor, nullptr);
    interactor->Use(seat);
    float t = 0.0f;
    while (t < 12.0f && !player->Arrived()) {
      Step();
      t += 1.0f / 30.0f;
    }
    EXPECT_TRUE(player->Arrived()) << "the player sat down";
    EXPECT_NE(sitter->task, StreetLife::Agent::Task::Sit);
    EXPECT_GT(std::hypot(sitter->pos.x - a.x, sitter->pos.y - a.z), 0.6f) << "off the seat";
    EXPECT_EQ(life->Check(), "");
  }
}

}  // namespace
}  // namespace tavro::test
