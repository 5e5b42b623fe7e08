// How the sound output behaves on this platform: audio_device.cpp on the
// desktop, audio_device_web.cpp in the browser (CMake picks the file).
#pragma once

namespace ve::audio_device {

// The platform holds the output (the browser, until the page's first tap):
// meanwhile the mixer keeps time virtually, so a sound started before it
// plays on from the right place.
bool Held();
// The device callback runs on the main thread, between frames: commands
// are applied at once.
bool SingleThread();

}  // namespace ve::audio_device
