// Voices: each renders one note (or drum hit) into a mono buffer that starts
// exactly at the note's onset, so a note's first sample is its audible start.
#pragma once

#include <vector>

#include "dsp.h"

namespace snd {

enum class Timbre {
  EPiano, Bell, Pluck, Marimba, Chip, SawLead, Flute, Organ,  // melodic
  SawPad, StringPad, OrganPad,                                // pads
  SineBass, FmBass, PluckBass,                                // bass
};

enum class Drum { Kick, Snare, HatClosed, HatOpen, Clap, Shaker, Rim, Crash };

// dur_sec is the held length; the buffer also holds the release tail.
std::vector<float> renderNote(Timbre t, double hz, double dur_sec, double sr, Rng& rng);
std::vector<float> renderDrum(Drum d, double sr, double tune, Rng& rng);

}  // namespace snd
