#pragma once
// The ambient sound of a scene without a sound device: builds the scene
// headless, runs its start (where every SoundZone synthesises its loop, in
// start order, through the synthesiser's shared filter states) and writes each
// loop as a mono 32-bit float WAV file, with an index.tsv listing them:
//   path  kind  radius  volume  playOnStart  samples  file
// one line per zone in start order, after a header line naming the columns.
// WAV files are named after the zone's object path ("Street.Live.BazaarMurmur.wav").
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/audio/audio.h"
#include "game/ambience/Lively.h"

namespace tavro {

class SoundDump {
public:
  // One zone's loop as its start set it up.
  struct Loop {
    std::string path;         // object path from the scene root, "/"-separated
    SoundZone::Kind kind = SoundZone::Kind::FanHum;
    float radius = 0.0f;      // m
    float volume = 0.0f;      // 0..1
    bool playOnStart = true;
    eng::AudioClipPtr clip;   // the loop the zone plays
  };

  // Loads the registered scene `name` now (headless callers only), with every
  // builder's seed replaced by `seed` when given, runs its start step and
  // returns its zones' loops in start order. False, with one log line, for an
  // unknown scene.
  static bool Collect(const std::string& name, std::optional<int32_t> seed, std::vector<Loop>& out);

  // Writes the loops and index.tsv into `folder` (made with any missing
  // parents). False, with one log line naming the file and the reason, when
  // something cannot be written; no file is left cut short under its name.
  static bool Write(const std::vector<Loop>& loops, const std::string& folder);

  // The file names of the loops' paths, in order: "/" becomes ".", anything
  // but letters, digits, blanks, "_", "-" and "." becomes "_", and a name met
  // before gets "-2", "-3"... so that no file overwrites another.
  static std::vector<std::string> FileNames(const std::vector<Loop>& loops);

  // A mono IEEE-float WAV file of `samples` at `rate` Hz, written beside its
  // name and renamed into place when whole. "" on success, else why not (the
  // system's reason: "No space left on device"...).
  static std::string WriteWav(const std::string& path, const std::vector<float>& samples, int rate);
};

}  // namespace tavro
