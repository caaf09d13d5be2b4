// The UI's per-frame cost: laying out and building the quads of a HUD-sized
// canvas (labels with shadow and outline, panels, a clipped raw image).
#include <benchmark/benchmark.h>

#include <string>

#include "engine/core/engine.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/ui/ui.h"

namespace {
using namespace eng;

// Builds a fixed HUD whose only variable is the number of label rows; the panel and its 40 blips
// stay the same.
void BuildHud(int labels) {
  SceneObject* root = SceneObject::Create("Hud");
  root->AddComponent<Canvas>();
  root->AddComponent<CanvasScaler>();
  FontPtr font = Font::FromSystem({"Helvetica Neue", "Arial"}, 32);
  for (int i = 0; i < labels; ++i) {
    SceneObject* o = SceneObject::Create("Label", root);
    auto* rt = o->AddComponent<RectTransform>();
    rt->SetAnchor(Vec2(0, 1));
    // Rows are as far apart as they are high, so they touch without overlapping: i = 3 gives y =
    // -30 - 120 = -150.
    rt->anchoredPosition = Vec2(40, -30 - 40.0f * i);
    rt->sizeDelta = Vec2(600, 40);
    auto* t = o->AddComponent<Text>();
    t->font = font;
    t->fontSize = 34;
    t->fontStyle = i % 2 ? FontStyle::Bold : FontStyle::Normal;
    t->text = "[E]  Buy chai  —  ₹" + std::to_string(10 + i);
    o->AddComponent<Shadow>()->effectDistance = Vec2(2, -2);
    o->AddComponent<Outline>();
  }
  SceneObject* panel = SceneObject::Create("Minimap", root);
  panel->AddComponent<RectTransform>()->SetAnchor(Vec2(1, 1));
  panel->AddComponent<Image>()->color = Color(0, 0, 0, 0.75f);
  panel->AddComponent<RectMask>();
  for (int i = 0; i < 40; ++i) {
    SceneObject* b = SceneObject::Create("Blip", panel);
    auto* rt = b->AddComponent<RectTransform>();
    // The blips run diagonally from (-60, -40) at i = 0 to (57, 38) at i = 39.
    rt->anchoredPosition = Vec2(i * 3.0f - 60, i * 2.0f - 40);
    rt->sizeDelta = Vec2(12);
    rt->rotation = 45.0f;
    b->AddComponent<Image>();
  }
}

void BM_HudDrawList(benchmark::State& state) {
  Engine::SetMode(RunMode::Headless);
  Canvas::SetScreenSize(Vec2(1920, 1080));
  int labels = static_cast<int>(state.range(0));
  // The builder holds labels by reference, so it must not run after this function has returned.
  SceneManager::Register("bench", [&](Scene&) { BuildHud(labels); });
  SceneManager::LoadNow("bench");
  size_t quads = 0;
  // The scene is built before the loop, so only BuildDrawList is timed; the counter reports the
  // last iteration's size.
  for (auto _ : state) quads = Ui::BuildDrawList().size();
  state.counters["quads"] = static_cast<double>(quads);
  // Empties the scene so that the next argument starts without this run's HUD.
  SceneManager::Current().Clear();
}
BENCHMARK(BM_HudDrawList)->Arg(6)->Arg(30)->Unit(benchmark::kMicrosecond);

}  // namespace
