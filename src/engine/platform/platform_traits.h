// What the platform the game was built for can do, for the few choices
// above the engine that depend on it (platform_traits.cpp, or
// platform_traits_web.cpp in the browser).
#pragma once

namespace ve {

struct PlatformTraits {
  // Work can run on threads beside the frame (decoding ahead of the music's
  // voices, the store's writer); the browser build has one thread.
  bool threads = true;
};

const PlatformTraits& ThisPlatform();

}  // namespace ve
