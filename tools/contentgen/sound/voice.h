// Spoken titles through libespeak-ng, synthesised into memory. The clips
// hold no title; the tests speak each one to make sure no clip has it.
#pragma once

#include <string>
#include <vector>

namespace snd {

// Speaks through child processes; call it before the song threads start.
class Speaker {
 public:
  Speaker();
  ~Speaker();
  Speaker(const Speaker&) = delete;
  Speaker& operator=(const Speaker&) = delete;

  // Mono samples at `rate`, peak-normalised to `peak`. `variant` picks the
  // voice, speed and pitch so the songs do not all share one singer.
  std::vector<float> say(const std::string& text, int variant, double rate, float peak);

 private:
  int nativeRate_ = 0;
};

}  // namespace snd
