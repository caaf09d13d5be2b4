/*
 * Loads a scene, notes what every sound zone that starts in it plays, and writes those loops out
 * as WAV files with a tab-separated index. Collect fills the list through a temporary listener on
 * the zones' start. Write then takes that list, gets one file name per loop from FileNames,
 * encodes each through WriteWav and finishes with the index. Both kinds of file reach the disk
 * through WriteWhole, whose returned string is empty on success and otherwise holds the reason
 * that Write logs.
 */
#include "game/dev/SoundDump.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <cstring>
#include <set>
#include <system_error>

#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "game/dev/DevRun.h"
#include "game/street/TavroStreet.h"

namespace tavro {

namespace {

// Climbs from the object to its root, putting each parent's name in front, so C under B under A
// gives "A/B/C" with no leading slash.
std::string PathOf(const eng::SceneObject& o) {
  std::string path = o.name();
  for (const eng::SceneObject* p = o.parent(); p; p = p->parent()) path = p->name() + "/" + path;
  return path;
}

std::string Short(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
  return buf;
}

// Little-endian writers for the RIFF header.
void U32(std::string& f, uint32_t v) {
  // Shifting picks the bytes by value, so the order in the file doesn't depend on the host's: 18
  // becomes 12 00 00 00 in hex.
  const char b[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                     static_cast<char>(v >> 24)};
  f.append(b, 4);
}
void U16(std::string& f, uint16_t v) {
  const char b[2] = {static_cast<char>(v), static_cast<char>(v >> 8)};
  f.append(b, 2);
}

std::string Reason(int err) { return std::error_code(err, std::generic_category()).message(); }

// Writes `bytes` to `<path>.part` and renames that to `path` once it is all
// on disk, so a file under its final name is always whole (a full disk or a
// signal leaves at most the .part, removed here on an error). "" on success,
// else why not.
std::string WriteWhole(const std::string& path, const std::string& bytes) {
  const std::string part = path + ".part";
  std::FILE* f = std::fopen(part.c_str(), "wb");
  if (!f) return Reason(errno);
  std::string why;
  // The flush brings out errors on data still buffered while the reason can be read from errno;
  // the rename below must not happen after one.
  if (std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fflush(f) != 0) why = Reason(errno);
  // Closed even after a failed write, so the handle is released; the first failure's reason is
  // kept.
  if (std::fclose(f) != 0 && why.empty()) why = Reason(errno);
  std::error_code ec;
  if (why.empty()) {
    std::filesystem::rename(part, path, ec);
    if (ec) why = ec.message();
  }
  if (!why.empty()) std::filesystem::remove(part, ec);
  return why;
}

}  // namespace

bool SoundDump::Collect(const std::string& name, std::optional<int32_t> seed, std::vector<Loop>& out) {
  out.clear();
  if (!eng::SceneManager::Has(name)) {
    eng::Log::Error("[SoundDump] no scene named '" + name + "' (the scenes: " + DevRun::SceneNames() + ")");
    return false;
  }
  // The override is shared state, so it is put back straight after the load, before the result is
  // looked at: a failed load restores it too. An empty `seed` clears any override already set for
  // the length of this load.
  const std::optional<int32_t> savedSeed = TavroStreet::SeedOverride;
  TavroStreet::SeedOverride = seed;
  const bool loaded = eng::SceneManager::LoadNow(name);
  TavroStreet::SeedOverride = savedSeed;
  if (!loaded) return false;

  // The scene's own start step: every zone makes its clip there, in the order
  // the engine starts them; each one is recorded as it finishes.
  auto savedListener = SoundZone::Started;
  // The listener holds a reference to `out`, so it must be taken off again before this function
  // returns. It has to be in place before RunStarts, which is what triggers it.
  SoundZone::Started = [&out](SoundZone& z) {
    const eng::AudioSource* s = z.source();
    out.push_back(Loop{.path = PathOf(z.object()),
                       .kind = z.kind,
                       .radius = z.radius,
                       .volume = z.volume,
                       .playOnStart = z.playOnStart,
                       .clip = s ? s->clip : nullptr});
  };
  eng::Scene& scene = eng::SceneManager::Current();
  scene.RunStarts();
  SoundZone::Started = savedListener;

  const size_t all = scene.FindObjectsOfType<SoundZone>(true).size();
  if (all > out.size())
    eng::Log::Warning("[SoundDump] " + std::to_string(all - out.size()) +
                      " sound zones did not start (inactive at the scene's start) and are left out");
  return true;
}

// Returns one name per loop in the same order, which lets Write pair them by index. Different
// paths can flatten to the same name: "A/B" and "A.B" both give "A.B.wav", so the second becomes
// "A.B-2.wav".
std::vector<std::string> SoundDump::FileNames(const std::vector<Loop>& loops) {
  std::vector<std::string> names;
  std::set<std::string> taken;
  for (const Loop& l : loops) {
    std::string base;
    for (char c : l.path) {
      const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
                         c == '_' || c == '-' || c == '.';
      base += c == '/' ? '.' : plain ? c : '_';
    }
    std::string name = base + ".wav";
    // Tests the numbered names as well, since an earlier path may itself have ended in "-2".
    for (int n = 2; taken.count(name); ++n) name = base + "-" + std::to_string(n) + ".wav";
    taken.insert(name);
    names.push_back(name);
  }
  return names;
}

std::string SoundDump::WriteWav(const std::string& path, const std::vector<float>& samples, int rate) {
  std::string f;
  const uint32_t data = static_cast<uint32_t>(samples.size() * 4);
  // 58 is everything before the samples: 12 bytes of RIFF and WAVE, 26 of fmt, 12 of fact and 8 of
  // data header.
  f.reserve(58 + data);
  // RIFF, then an 18-byte fmt chunk of format 3 (IEEE float), the fact chunk
  // that non-PCM formats carry, and the samples.
  f.append("RIFF", 4);
  // Counts all that follows this field, which is the file's length less 8. Ten samples make 40
  // data bytes, so 90 here and 98 in the file.
  U32(f, 4 + (8 + 18) + (8 + 4) + (8 + data));
  f.append("WAVE", 4);
  f.append("fmt ", 4);
  U32(f, 18);
  U16(f, 3);                                // IEEE float
  U16(f, 1);                                // mono
  U32(f, static_cast<uint32_t>(rate));      // samples per second
  U32(f, static_cast<uint32_t>(rate) * 4);  // bytes per second
  U16(f, 4);                                // bytes per frame
  U16(f, 32);                               // bits per sample
  U16(f, 0);                                // no extension
  f.append("fact", 4);
  U32(f, 4);
  U32(f, static_cast<uint32_t>(samples.size()));
  f.append("data", 4);
  U32(f, data);
  for (float v : samples) {
    uint32_t bits = 0;
    static_assert(sizeof bits == sizeof v);
    std::memcpy(&bits, &v, sizeof bits);
    U32(f, bits);
  }
  return WriteWhole(path, f);
}

bool SoundDump::Write(const std::vector<Loop>& loops, const std::string& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // The error code is tested, not the return value, which is also false when the folder already
  // exists.
  if (ec) {
    eng::Log::Error("[SoundDump] cannot create folder '" + folder + "': " + ec.message());
    return false;
  }
  const std::vector<std::string> files = FileNames(loops);
  std::string index = "path\tkind\tradius\tvolume\tplayOnStart\tsamples\tfile\n";
  for (size_t i = 0; i < loops.size(); ++i) {
    const Loop& l = loops[i];
    static const std::vector<float> kNone;
    const std::vector<float>& samples = l.clip ? l.clip->data() : kNone;
    // A loop without a clip still gets a WAV, header only, and an index row with 0 samples, so
    // files and rows stay matched.
    const int rate = l.clip ? l.clip->frequency() : Synth::Rate;
    const std::string path = (std::filesystem::path(folder) / files[i]).string();
    if (std::string why = WriteWav(path, samples, rate); !why.empty()) {
      eng::Log::Error("[SoundDump] cannot write " + path + ": " + why);
      return false;
    }
    index += l.path + "\t" + std::string(Synth::ClipName(l.kind)) + "\t" + Short(l.radius) + "\t" +
             Short(l.volume) + "\t" + (l.playOnStart ? "1" : "0") + "\t" + std::to_string(samples.size()) + "\t" +
             files[i] + "\n";
  }
  // Written last, so a WAV that fails leaves this run's index unwritten, though the WAVs before it
  // remain in the folder.
  const std::string indexPath = (std::filesystem::path(folder) / "index.tsv").string();
  if (std::string why = WriteWhole(indexPath, index); !why.empty()) {
    eng::Log::Error("[SoundDump] cannot write " + indexPath + ": " + why);
    return false;
  }
  eng::Log::Info("[SoundDump] " + std::to_string(loops.size()) + " loops written to " + folder);
  return true;
}

}  // namespace tavro
