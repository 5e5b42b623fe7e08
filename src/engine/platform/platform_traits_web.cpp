#include "engine/platform/platform_traits.h"

namespace ve {

// One thread: the page's main thread runs frames, fetches and the audio.
const PlatformTraits& ThisPlatform() {
  static constexpr PlatformTraits traits{.threads = false};
  return traits;
}

}  // namespace ve
