#include "engine/audio/audio_device.h"

namespace ve::audio_device {

// SDL's device runs from the start, its callback on a thread of its own.
bool Held() { return false; }
bool SingleThread() { return false; }

}  // namespace ve::audio_device
