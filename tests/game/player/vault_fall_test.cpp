// The vault's probes and arc, the push-off from blockers, and hard landings:
// which obstacles are vaulted and which give a plain jump, which pushes the
// player back, and what a fall of a given height costs, on a small yard of
// boxes with the real player rig.
#include <algorithm>
#include <string>
#include <vector>

#include "engine/anim/animator.h"
#include "engine/core/args.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/physics/character_controller.h"
#include "engine/physics/collider.h"
#include "engine/platform/input.h"
#include "engine/ui/ui.h"
#include "game/kit/Layers.h"
#include "game/hud/GameState.h"
#include "game/hud/Hud.h"
#include "game/player/PlayerController.h"
#include "game/play/PlayerRig.h"
#include "game/travel/AutoCapture.h"
#include "tests/support/test_support.h"

namespace tavro::test {
namespace {

using eng::Vec3;

struct Block {
  Vec3 centre;
  Vec3 size;
};

class YardTest : public eng::test::EngineTest {
protected:
  void TearDown() override {
    eng::Input::Reset();
    GameState::Money = 50;
    EngineTest::TearDown();
  }

  // A yard with `blocks` and the player standing at `feet` facing north (+z).
  void LoadYard(const std::vector<Block>& blocks, Vec3 feet = Vec3(0.0f)) {
    eng::Args::Set(std::vector<std::string>{"tavro"});
    eng::Input::Reset();
    AutoCapture::switched = true;
    LoadScene("yard", [&](eng::Scene& scene) {
      for (const Block& b : blocks) {
        eng::SceneObject* o = scene.CreateObject("Block");
        o->transform().SetLocalPosition(b.centre);
        o->AddComponent<eng::BoxCollider>(Vec3(0.0f), b.size);
      }
      player = CreatePlayerRig(scene, feet, 0.0f).controller;
    });
    ASSERT_NE(player, nullptr);
  }

  Vec3 Feet() const { return player->transform().position(); }

  PlayerController* player = nullptr;
};

// The ground: 40 m square, its top at y = 0.
const Block kGround{{0.0f, -0.5f, 0.0f}, {40.0f, 1.0f, 40.0f}};
// A wall 0.9 m high, its near face 1 m ahead of the player.
const Block kWall{{0.0f, 0.45f, 1.1f}, {4.0f, 0.9f, 0.2f}};

TEST_F(YardTest, VaultProbesAcceptOnlyAWallWithRoomBeyondIt) {
  struct Case {
    const char* name;
    std::vector<Block> blocks;
    float speed;  // m/s towards the obstacle
    bool vaults;
    float top = 0.9f;  // the obstacle's top when it is vaulted, m
  };
  const Case cases[] = {
      {"waist-high wall", {kGround, kWall}, 3.0f, true},
      {"wall above a drop of more than 2 m", {{{0.0f, -0.5f, -9.0f}, {40.0f, 1.0f, 20.2f}}, kWall}, 3.0f, true},
      {"too slow", {kGround, kWall}, 0.6f, false},
      {"nothing ahead", {kGround}, 3.0f, false},
      {"too low: a kerb", {kGround, {{0.0f, 0.15f, 1.1f}, {4.0f, 0.3f, 0.2f}}}, 3.0f, false},
      // The forward probe (a 0.2 m sphere 0.7 m up) sees no wall lower than about 0.53 m.
      {"a 0.5 m wall, under the probe", {kGround, {{0.0f, 0.25f, 1.1f}, {4.0f, 0.5f, 0.2f}}}, 3.0f, false},
      {"a 0.55 m wall", {kGround, {{0.0f, 0.275f, 1.1f}, {4.0f, 0.55f, 0.2f}}}, 3.0f, true, 0.55f},
      {"too high", {kGround, {{0.0f, 0.75f, 1.1f}, {4.0f, 1.5f, 0.2f}}}, 3.0f, false},
      {"too deep: a platform", {kGround, {{0.0f, 0.5f, 2.0f}, {4.0f, 1.0f, 2.0f}}}, 3.0f, false},
      // A post beside the landing spot that the floor probe misses but the
      // body would stand in.
      {"no landing room", {kGround, kWall, {{0.2f, 1.5f, 1.85f}, {0.1f, 1.0f, 0.4f}}}, 3.0f, false},
      {"ceiling over the landing", {kGround, kWall, {{0.0f, 2.1f, 2.5f}, {4.0f, 0.2f, 3.0f}}}, 3.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadYard(c.blocks);
    RunFor(0.5f);
    ASSERT_TRUE(player->Grounded());
    const Vec3 start = Feet();
    EXPECT_EQ(player->TryVault(Vec3(0.0f, 0.0f, c.speed)), c.vaults);
    if (!c.vaults) {
      EXPECT_FALSE(player->vault);
      EXPECT_TRUE(player->cc->enabled());
      continue;
    }
    ASSERT_TRUE(player->vault);
    const Vault v = *player->vault;
    EXPECT_NEAR(v.peak, c.top + 0.35f, 0.01f);
    EXPECT_NEAR(v.to.z, 1.0f + 0.75f, 0.03f);
    EXPECT_FALSE(player->cc->enabled());
    // The arc: 0.45 s, over the wall and down onto the landing point, then on
    // at 2.5 m/s along the line from start to landing (so a little less flat).
    float top = start.y;
    float t = 0.0f;
    while (player->vault && t < 1.0f) {
      Step(1, 1.0f / 60.0f);
      t += 1.0f / 60.0f;
      top = std::max(top, Feet().y);
      if (Feet().z > 1.0f - 0.1f && Feet().z < 1.2f + 0.1f) {
        EXPECT_GT(Feet().y, c.top);  // clear of the wall
      }
    }
    EXPECT_NEAR(t, 0.45f, 1.0f / 60.0f + 1e-4f);
    EXPECT_GT(top, v.to.y);
    EXPECT_LT(top, v.peak);
    EXPECT_NEAR(Feet().y, v.to.y, 1e-3f);
    EXPECT_TRUE(player->cc->enabled());
    EXPECT_NEAR(player->locomotion.velocity.x, 0.0f, 1e-3f);
    EXPECT_GT(player->locomotion.velocity.z, 2.0f);
    EXPECT_LE(player->locomotion.velocity.z, 2.5f);
    EXPECT_GT(Feet().z, 1.2f);
    EXPECT_FLOAT_EQ(player->locomotion.fallTop, v.peak);  // a fall beyond counts from the peak
  }
}

TEST_F(YardTest, JumpWhileWalkingAtAWallVaultsAndAwayFromItJumps) {
  LoadYard({kGround, kWall}, Vec3(0.0f, 0.0f, -1.0f));
  RunFor(0.5f);
  eng::Input::SetKey(eng::Key::W, true);
  // Walk north (the camera looks north) until close to the wall.
  for (int i = 0; i < 200 && Feet().z < 0.2f; ++i) Step();
  eng::Input::SetKey(eng::Key::Space, true);
  Step();
  eng::Input::SetKey(eng::Key::Space, false);
  EXPECT_TRUE(player->vault);
  RunFor(1.0f);
  EXPECT_GT(Feet().z, 1.3f);  // over the wall

  // Walking on, away from it: the same key is a plain jump.
  RunFor(0.5f);
  eng::Input::SetKey(eng::Key::Space, true);
  Step();
  eng::Input::SetKey(eng::Key::Space, false);
  EXPECT_FALSE(player->vault);
  EXPECT_GT(player->locomotion.velocity.y, 0.0f);
}

TEST_F(YardTest, WalkingIntoABenchPushesOffAndIntoAWallDoesNot) {
  for (const int layer : {Layer::Blocker, Layer::Default}) {
    SCOPED_TRACE(layer);
    LoadYard({kGround});
    // A bench seat's side, 0.45 m high, 0.6 m ahead.
    eng::SceneObject* bench = eng::SceneManager::Current().CreateObject("Bench");
    bench->SetLayer(layer);
    bench->transform().SetLocalPosition(Vec3(0.0f, 0.225f, 1.0f));
    bench->AddComponent<eng::BoxCollider>(Vec3(0.0f), Vec3(2.0f, 0.45f, 0.4f));
    RunFor(0.5f);
    eng::Input::SetKey(eng::Key::W, true);
    float pushedAt = -1.0f;
    for (int i = 0; i < 90 && pushedAt < 0.0f; ++i) {
      Step();
      if (player->locomotion.slideOffUntil > eng::Time::time()) pushedAt = eng::Time::time();
    }
    eng::Input::SetKey(eng::Key::W, false);
    if (layer != Layer::Blocker) {
      EXPECT_LT(pushedAt, 0.0f);
      continue;
    }
    ASSERT_GT(pushedAt, 0.0f);
    const float z = Feet().z;
    RunFor(0.3f);
    EXPECT_NEAR(z - Feet().z, 0.72f, 0.1f);
  }
}

TEST_F(YardTest, HardLandingsCostFirstAidNeverMoreThanTheWallet) {
  struct Case {
    float height;
    int money;
    bool knocked;
    const char* toast;
    int charged;
    float down;  // how long the player cannot move, s
  };
  const Case cases[] = {
      {4.0f, 50, false, "", 0, 0.0f},
      {4.6f, 50, true, "Ouch! Pair mud gaya.", 10, 1.25f},
      {9.0f, 50, true, "Dhadaam! 9 metre se gire. Malham-patti \u20B930", 30, 2.05f},
      {9.0f, 7, true, "Dhadaam! 9 metre se gire. Malham-patti \u20B930", 7, 2.05f},
      {4.6f, 0, true, "Ouch! Pair mud gaya.", 0, 1.25f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    SCOPED_TRACE(c.money);
    LoadYard({kGround}, Vec3(0.0f, c.height, 0.0f));
    GameState::Money = c.money;
    Hud* hud = Hud::Get();
    ASSERT_NE(hud, nullptr);
    const float dt = 1.0f / 60.0f;
    // Fall until the landing; the frame step stops when knocked down.
    float landedAt = -1.0f;
    for (int i = 0; i < 240 && landedAt < 0.0f; ++i) {
      Step(1, dt);
      if (player->cc->isGrounded() || !player->enabled()) landedAt = eng::Time::time();
    }
    ASSERT_GT(landedAt, 0.0f);
    Step(1, dt);
    EXPECT_EQ(!player->enabled(), c.knocked);
    if (!c.knocked) {
      RunFor(1.0f, dt);
      EXPECT_EQ(GameState::Money, c.money);
      EXPECT_EQ(hud->toast->text, "");
      continue;
    }
    EXPECT_EQ(hud->toast->text, c.toast);
    EXPECT_EQ(player->animator->GetInteger("Action"), Id(Action::SitLow));
    // Frame by frame from the landing until a second after getting up: down
    // in the sit-low pose, then standing, never back in the air; the toast can be
    // read (the screen nearly clear) for at least 2 s of its time.
    float readable = 0.0f;
    bool charged = false;
    int airborne = 0, sitLow = 0;
    auto frame = [&] {
      Step(1, dt);
      if (!hud->toast->text.empty() && hud->fader->color.a < 0.2f) readable += dt;
      charged = charged || (hud->fader->color.a > 0.85f - 1e-3f && GameState::Money == c.money - c.charged);
      const eng::AnimatorStateInfo s = player->animator->GetCurrentAnimatorStateInfo(0);
      sitLow += s.IsName("SitLow");
      airborne += sitLow > 0 && s.IsName("Airborne");
    };
    while (!player->enabled() && eng::Time::time() < landedAt + 5.0f) frame();
    EXPECT_NEAR(eng::Time::time() - landedAt, c.down, 3.0f * dt);
    EXPECT_TRUE(charged);  // the fee is taken once the screen has dimmed
    EXPECT_NEAR(hud->fader->color.a, 0.0f, 1e-3f);
    EXPECT_EQ(player->animator->GetInteger("Action"), 0);
    EXPECT_TRUE(player->Grounded());
    const float upAt = eng::Time::time();
    while ((eng::Time::time() < upAt + 1.0f || !hud->toast->text.empty()) && eng::Time::time() < upAt + 6.0f) frame();
    EXPECT_GT(sitLow, 0);
    EXPECT_EQ(airborne, 0);
    EXPECT_EQ(player->animator->GetCurrentAnimatorStateInfo(0).name, "Locomotion");
    EXPECT_GE(readable, 2.0f);
  }
}

// Falling with nothing below, off the edge of the world, puts the player back
// where he last stood after half a second; a fall onto something lower is an
// ordinary fall.
TEST_F(YardTest, FallingOutOfTheWorldPutsThePlayerBackWhereHeStood) {
  struct Case {
    const char* what;
    std::vector<Block> blocks;
    bool putBack;
  };
  const Block patch{{0.0f, -0.5f, 0.0f}, {4.0f, 1.0f, 4.0f}};  // its north edge at z = 2
  const Case cases[] = {
      {"off the edge into nothing", {patch}, true},
      {"off the edge onto a lower yard", {patch, {{0.0f, -3.5f, 6.0f}, {4.0f, 1.0f, 10.0f}}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoadYard(c.blocks);
    eng::Log::Clear();
    RunFor(0.5f);
    eng::Input::SetKey(eng::Key::W, true);
    float lowest = Feet().y, lastZOnPatch = 0.0f;
    for (int i = 0; i < 30 * 6; ++i) {
      Step();
      if (player->cc->isGrounded() && Feet().y > -0.1f) lastZOnPatch = Feet().z;
      lowest = std::min(lowest, Feet().y);
      if (Feet().z > 2.3f) eng::Input::SetKey(eng::Key::W, false);  // over the edge: let go
    }
    eng::Input::SetKey(eng::Key::W, false);
    EXPECT_EQ(eng::Log::Count("[PlayerController] fell out of the world at ("), c.putBack ? 1 : 0);
    if (c.putBack) {
      // Back on the patch, standing, where it last stood before the edge,
      // after a fall of well under a second.
      EXPECT_GT(lowest, -6.0f);
      EXPECT_NEAR(Feet().y, 0.0f, 0.05f);
      EXPECT_NEAR(Feet().z, lastZOnPatch, 0.05f);
      EXPECT_TRUE(player->Grounded());
    } else {
      EXPECT_NEAR(Feet().y, -3.0f, 0.1f);
    }
  }
}

}  // namespace
}  // namespace tavro::test
