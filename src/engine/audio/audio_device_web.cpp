#include "engine/audio/audio_device.h"

#include <emscripten/emscripten.h>

namespace ve::audio_device {
namespace {
// The page resumes SDL's audio context on its first tap.
EM_JS(int, ve_web_audio_running, (), {
  var a = Module['SDL2'] && Module['SDL2'].audioContext;
  return a && a.state === 'running' ? 1 : 0;
});
}  // namespace

bool Held() { return !ve_web_audio_running(); }
// One thread: the audio callback runs on the main thread between frames.
bool SingleThread() { return true; }

}  // namespace ve::audio_device
