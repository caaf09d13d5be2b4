#include "engine/render/screen.h"

#include <stb_image_write.h>

#include <cerrno>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>
#if !defined(__EMSCRIPTEN__)
#include <condition_variable>
#include <thread>
#endif

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/platform/window.h"
#include "engine/render/internal.h"

namespace eng {
using namespace render_internal;

namespace render_internal {
int g_headlessWidth = 1600, g_headlessHeight = 900;
}

namespace {
FullScreenMode g_headlessMode = FullScreenMode::Windowed;
}

int Screen::width() { return BackendActive() ? BackendScreenWidth() : g_headlessWidth; }
int Screen::height() { return BackendActive() ? BackendScreenHeight() : g_headlessHeight; }

FullScreenMode Screen::fullScreenMode() {
  if (platform::Window::isOpen())
    return platform::Window::fullScreen() ? FullScreenMode::FullScreenWindow : FullScreenMode::Windowed;
  return g_headlessMode;
}

void Screen::SetFullScreen(bool fs) {
  SetFullScreenMode(fs ? FullScreenMode::FullScreenWindow : FullScreenMode::Windowed);
}

void Screen::SetFullScreenMode(FullScreenMode mode) {
  if (platform::Window::isOpen() && !platform::Window::isOffscreen())
    platform::Window::SetFullScreen(mode == FullScreenMode::FullScreenWindow);
  else
    g_headlessMode = mode;  // nothing to resize; remembered so the game reads it back
}

void Screen::SetResolution(int w, int h) {
  if (w <= 0 || h <= 0) {
    Log::Warning("[Screen] ignored resolution " + std::to_string(w) + "x" + std::to_string(h));
    return;
  }
  if (platform::Window::isOpen()) platform::Window::SetSize(w, h);
  else { g_headlessWidth = w; g_headlessHeight = h; }
}

float Screen::dpi() { return platform::Window::isOpen() ? platform::Window::dpi() : 96.0f; }

bool Screen::ReadPixels(std::vector<unsigned char>& rgba, int& w, int& h) {
  return BackendReadScreen(rgba, w, h);
}

// ---------------------------------------------------------------- shots

namespace {

// Encodes the PNG straight into `<path>.part` and renames that to `path`, so
// a file at `path` is always a complete picture. Empty on success, else why not.
std::string WritePng(const std::string& path, const std::vector<unsigned char>& rgba, int w, int h) {
  const std::string part = path + ".part";
  std::FILE* f = std::fopen(part.c_str(), "wb");
  if (!f) return std::error_code(errno, std::generic_category()).message();
  struct Sink {
    std::FILE* f;
    bool ok = true;
  } sink{.f = f};
  auto put = [](void* context, void* data, int size) {
    auto* k = static_cast<Sink*>(context);
    if (k->ok && std::fwrite(data, 1, static_cast<size_t>(size), k->f) != static_cast<size_t>(size)) k->ok = false;
  };
  const bool encoded = stbi_write_png_to_func(put, &sink, w, h, 4, rgba.data(), w * 4) != 0;
  const int writeErr = sink.ok ? 0 : errno;
  const bool closed = std::fclose(f) == 0;
  std::string why;
  if (!encoded) why = "the encoder ran out of memory";
  else if (!sink.ok) why = std::error_code(writeErr, std::generic_category()).message();
  else if (!closed) why = std::error_code(errno, std::generic_category()).message();
  std::error_code ec;
  if (why.empty()) {
    std::filesystem::rename(part, path, ec);
    if (ec) why = ec.message();
  }
  if (!why.empty()) std::filesystem::remove(part, ec);
  return why;
}

void LogCannotWrite(const std::string& path, const std::string& why) {
  Log::Error("[Screen] cannot write " + path + ": " + why);
}

bool ReadFrame(const std::string& path, std::vector<unsigned char>& px, int& w, int& h) {
  if (BackendReadScreen(px, w, h)) return true;
  Log::Warning("[Screen] capture to " + path + " skipped: nothing is drawn in this run mode");
  return false;
}

struct Shot {
  uint64_t id = 0;
  std::string path;
  std::vector<unsigned char> rgba;
  int w = 0, h = 0;
};
struct Failure {
  uint64_t id = 0;
  std::string path, why;
};

// The screen writer: shots are numbered in the order they are queued and
// written in that order, one at a time, so "done through id N" says all
// there is to say about the ones that went well. Failures come back to the
// frame thread as a list, which logs them (the log is the frame thread's).
class ShotWriter {
public:
  ~ShotWriter() {
    // A program that ends without Render::Shutdown: the queued shots are still
    // written before the process goes. The log may be gone by now, so what
    // failed goes straight to stderr.
    Stop(false);
    for (const Failure& f : TakeFailures())
      std::fprintf(stderr, "error: [Screen] cannot write %s: %s\n", f.path.c_str(), f.why.c_str());
  }

  // Frame thread: blocks while a shot is already waiting for the writer.
  void WaitForRoom() {
#if !defined(__EMSCRIPTEN__)
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return waiting_.size() < kWaitingShots; });
#endif
  }

  uint64_t Queue(std::string path, std::vector<unsigned char> rgba, int w, int h) {
    Report();
    const uint64_t id = nextId_++;
#if !defined(__EMSCRIPTEN__)
    {
      std::lock_guard lock(mutex_);
      if (!worker_.joinable()) Start();
      if (worker_.joinable()) {
        waiting_.push_back(Shot{.id = id, .path = std::move(path), .rgba = std::move(rgba), .w = w, .h = h});
        changed_.notify_all();
        return id;
      }
    }
#endif
    // No writer thread (the browser, or none could be started): written now.
    Write(Shot{.id = id, .path = std::move(path), .rgba = std::move(rgba), .w = w, .h = h});
    Report();
    return id;
  }

  CaptureState StateOf(uint64_t id) {
    Report();
    if (failed_.contains(id)) return CaptureState::Failed;
    if (id == 0 || id >= nextId_) return CaptureState::Failed;  // never queued
    std::lock_guard lock(mutex_);
    return id <= doneThrough_ ? CaptureState::Written : CaptureState::Pending;
  }

  bool Wait(uint64_t id) {
#if !defined(__EMSCRIPTEN__)
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return id >= nextId_ || id <= doneThrough_; });
    }
#endif
    return StateOf(id) == CaptureState::Written;
  }

  void Finish() {
    Stop();
    Report();
  }

  // Frame thread: logs the failures the writer has come back with.
  void Report() {
    for (Failure& f : TakeFailures()) {
      failed_.insert(f.id);
      LogCannotWrite(f.path, f.why);
    }
  }

  struct Hooks : FrameHooks {
    ShotWriter* writer = nullptr;
    void OnFrameBegin() override { writer->Report(); }
  };

private:
  std::vector<Failure> TakeFailures() {
    std::lock_guard lock(mutex_);
    return std::exchange(failures_, {});
  }

  // Encodes and writes one shot (on the writer thread, or inline).
  void Write(Shot shot) {
    std::string why = WritePng(shot.path, shot.rgba, shot.w, shot.h);
    std::vector<unsigned char>().swap(shot.rgba);  // the pixels go before the next shot is taken
    std::lock_guard lock(mutex_);
    if (!why.empty()) failures_.push_back(Failure{.id = shot.id, .path = std::move(shot.path), .why = std::move(why)});
    doneThrough_ = shot.id;
#if !defined(__EMSCRIPTEN__)
    changed_.notify_all();
#endif
  }

#if defined(__EMSCRIPTEN__)
  void Stop(bool = true) {}
#else
  static constexpr size_t kWaitingShots = 1;  // besides the one being written

  // Under the lock. Leaves no thread when none can be had.
  void Start() {
    stopping_ = false;
    try {
      worker_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      return;  // written inline
    }
    hooks_.writer = this;
    Engine::AddHooks(&hooks_, FrameOrder::Capture);
  }

  void Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
      if (waiting_.empty()) return;  // stopping, and nothing left
      Shot shot = std::move(waiting_.front());
      waiting_.pop_front();
      changed_.notify_all();  // room for the next shot
      lock.unlock();
      Write(std::move(shot));
      lock.lock();
    }
  }

  // Lets the writer finish what is queued, then ends it. At static teardown
  // the engine's hook list may be gone already: `unhook` false leaves it.
  void Stop(bool unhook = true) {
    {
      std::lock_guard lock(mutex_);
      if (!worker_.joinable()) return;
      stopping_ = true;
      changed_.notify_all();
    }
    worker_.join();
    if (unhook) Engine::RemoveHooks(&hooks_);
  }

  std::thread worker_;
  std::condition_variable changed_;  // a shot queued, taken or finished, or stopping
  std::deque<Shot> waiting_;
  bool stopping_ = false;
  Hooks hooks_;
#endif
  std::mutex mutex_;
  uint64_t doneThrough_ = 0;        // every shot up to this one is finished
  std::vector<Failure> failures_;   // finished and failed, not yet logged
  // Frame thread only.
  uint64_t nextId_ = 1;
  std::set<uint64_t> failed_;
};

ShotWriter& Writer() {
  static ShotWriter writer;
  return writer;
}

}  // namespace

bool Screen::Capture(const std::string& path) {
  std::vector<unsigned char> px;
  int w = 0, h = 0;
  if (!ReadFrame(path, px, w, h)) return false;
  if (std::string why = WritePng(path, px, w, h); !why.empty()) {
    LogCannotWrite(path, why);
    return false;
  }
  return true;
}

std::optional<CaptureTicket> Screen::CaptureInBackground(const std::string& path) {
  ShotWriter& writer = Writer();
  writer.WaitForRoom();  // before reading: no third frame's pixels held
  std::vector<unsigned char> px;
  int w = 0, h = 0;
  if (!ReadFrame(path, px, w, h)) return std::nullopt;
  return CaptureTicket{.id = writer.Queue(path, std::move(px), w, h)};
}

CaptureState Screen::StateOf(CaptureTicket ticket) { return Writer().StateOf(ticket.id); }
bool Screen::WaitForCapture(CaptureTicket ticket) { return Writer().Wait(ticket.id); }
void Screen::FinishCaptures() { Writer().Finish(); }

bool RenderTexture::ReadPixels(std::vector<uint8_t>& rgba) const { return BackendReadRenderTexture(*this, rgba); }

}  // namespace eng
