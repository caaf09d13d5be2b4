#include "game/dev/DevRun.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define TAVRO_ASAN_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVRO_ASAN_HEAP 1
#endif
#endif
#ifndef TAVRO_ASAN_HEAP
#define TAVRO_ASAN_HEAP 0
#endif
#if TAVRO_ASAN_HEAP
// The sanitizer runtime's own count of live heap bytes (its header ships with clang only).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include "engine/audio/audio.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics.h"
#include "engine/platform/input.h"
#include "game/hud/GameState.h"
#include "game/play/PlayerInteractor.h"
#include "game/player/PlayerController.h"
#include "game/travel/AutoCapture.h"
#include "game/travel/SceneLink.h"

namespace tavro::DevRun {

bool Begin(const std::string& scene, unsigned seed) {
  eng::Engine::SetMode(eng::RunMode::Headless);
  eng::Engine::ClearQuit();
  eng::Physics::Install();
  eng::Input::Install();
  eng::Audio::Install();
  eng::Random::Reset(seed);
  AutoCapture::switched = true;  // the driver picks the scenes, not "-map"
  GameState::ResetOnPlay();
  if (!eng::SceneManager::Has(scene)) {
    eng::Log::Error("[DevRun] no scene '" + scene + "' in this build");
    return false;
  }
  return eng::SceneManager::LoadNow(scene);
}

void End() {
  eng::SceneManager::Current().Clear();
  eng::Physics::Shutdown();
  eng::Audio::Shutdown();
}

namespace {
float g_step = Frame;
}  // namespace

float FrameStep() { return g_step; }
void SetFrameStep(float seconds) { g_step = seconds; }

void Step() { eng::Engine::Step(g_step); }

PlayerController* Player() { return eng::SceneManager::Current().FindObjectOfType<PlayerController>(); }

PlayerInteractor* Interactor() { return eng::SceneManager::Current().FindObjectOfType<PlayerInteractor>(); }

std::optional<Area> MapArea() {
  const std::optional<MapEdge::Area> a = MapEdge::Find(eng::SceneManager::Current());
  if (!a) return std::nullopt;
  return Area{a->x, a->z, a->x + a->width, a->z + a->depth};
}

std::string SceneNames() {
  std::string out;
  for (const std::string& n : eng::SceneManager::Names()) out += (out.empty() ? "" : ", ") + n;
  return out;
}

#if !TAVRO_ASAN_HEAP && defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 33)
namespace {

size_t MallocInUse() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// glibc keeps up to seven freed blocks of each small size (to 1032 bytes, in
// 16-byte steps) for the thread that freed them, and counts them as in use.
// What this thread's cache holds is not the game's: it follows the order in
// which blocks were freed and the heap's layout, which differ from run to run
// even when the game asks for the same blocks (the font lookup's XML parser
// salts its hash tables at random, so it frees its blocks in another order
// each run, and the contact shading's helpers add their timing), and over
// many loads the cache fills at a pace of its own: read with it, the same
// game grew anywhere from nothing to a few hundred bytes a load. So each
// small size is taken until a block comes from the heap proper (that size's
// cache is then empty), and any blocks of its size that take moved from the
// heap into the cache are taken too; the heap is read without the blocks
// taken, and they are all given back. (A heap strewn with free blocks of one
// size, as a cleared scene leaves it, moves six into the cache at every take
// from the heap, so "until a take moves none" would empty the heap's whole
// store of that size.)
size_t InUseWithoutThreadCache() {
  constexpr size_t kMaxHeld = 2048;
  void* held[kMaxHeld];
  size_t count = 0, heldBytes = 0;
  size_t used = MallocInUse();
  for (size_t request = 24; request <= 1032 && count < kMaxHeld; request += 16) {
    const size_t size = request + sizeof(size_t);  // a block of this request, its size field included
    size_t cached = 0;      // blocks of this size known to be in the cache
    bool fromHeap = false;  // a take came from the heap proper, so the cache was empty then
    while (count < kMaxHeld && !(fromHeap && cached == 0)) {
      void* p = std::malloc(request);
      if (!p) break;
      held[count++] = p;
      const size_t block = malloc_usable_size(p) + sizeof(size_t);
      heldBytes += block;
      const size_t now = MallocInUse();
      const size_t grew = now - used;
      used = now;
      if (grew == 0) {
        if (cached > 0) --cached;
      } else {
        fromHeap = true;
        cached = (grew - block) / size;
      }
    }
  }
  const size_t inUse = used - heldBytes;
  for (size_t i = 0; i < count; ++i) std::free(held[i]);
  return inUse;
}

}  // namespace
#endif

size_t HeapBytes() {
#if TAVRO_ASAN_HEAP
  // The sanitizer's allocator stands in for malloc's, whose counters then read zero.
  return __sanitizer_get_current_allocated_bytes();
#elif defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 33)
  return InUseWithoutThreadCache();
#else
  return 0;
#endif
}

size_t ResidentKb() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  unsigned long pages = 0, resident = 0;
  const int n = std::fscanf(f, "%lu %lu", &pages, &resident);
  std::fclose(f);
  if (n != 2) return 0;
  return static_cast<size_t>(resident) * static_cast<size_t>(sysconf(_SC_PAGESIZE)) / 1024;
}

eng::Vec2 StickFor(const PlayerController& player, eng::Vec3 dir) {
  dir.y = 0.0f;
  const float len = glm::length(dir);
  if (len < 1e-5f) return eng::Vec2(0.0f);
  dir /= len;
  eng::Vec3 fwd(0.0f, 0.0f, 1.0f);
  if (eng::SceneObject* rig = player.cameraRig.get()) fwd = rig->transform().forward();
  fwd.y = 0.0f;
  if (glm::length(fwd) < 1e-5f) fwd = eng::Vec3(0.0f, 0.0f, 1.0f);
  fwd = glm::normalize(fwd);
  const eng::Vec3 right = glm::cross(eng::Vec3(0.0f, 1.0f, 0.0f), fwd);
  return eng::Vec2(glm::dot(dir, right), glm::dot(dir, fwd));
}

}  // namespace tavro::DevRun
