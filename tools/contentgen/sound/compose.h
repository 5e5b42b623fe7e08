// Song composition: a style (key, tempo, progression, voices, drum feel) is
// drawn from the song's own seed, then bars are laid out and rendered.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "dsp.h"

namespace snd {

inline constexpr double kSongRate = 44100.0;

struct RenderedSong {
  Stereo pcm;
  std::vector<long> taps;  // sample index of every note the player taps
};

// A packaged quiz clip (12..20 s): the song's music alone. Its title is
// never spoken in it; the quizzes are won by knowing the tune.
RenderedSong renderQuizSong(int number);

// A served beat-game song (60..120 s). Songs below kMedleyCount are medleys
// of three parts, each in its own key, tempo and voices.
RenderedSong renderBeatSong(int id);

// What makes a quiz clip a tune of its own, as drawn from its seed: key,
// metre, tempo, the verse and chorus progressions, and the voices.
struct SongStyle {
  int tonic = 0;  // midi note of the key's tonic
  bool minor = false;
  int beats = 4;
  double bpm = 0;
  std::array<int, 4> progA{}, progB{};  // scale degrees of the chord roots
  int lead = 0, pad = 0, bass = 0, arp = 0;  // Timbre values
  bool hasPad = false, hasArp = false;
  int drums = 0;
};
SongStyle quizSongStyle(int number);

// The looping tracks: one per arcade game and a soft one for the hub.
const std::vector<std::string>& musicNames();

// A looping track of whole bars (30..60 s at kSongRate). Its end runs on
// into its start: note tails and the room are wrapped round, so played in
// a loop there is no seam. Peaks at about -6 dBFS (the hub's a little lower),
// under the effects. Throws on an unknown name.
Stereo renderMusicLoop(const std::string& name);

}  // namespace snd
