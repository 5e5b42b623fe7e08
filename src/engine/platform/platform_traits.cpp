/*
 * Reports that threads are available, by reference to one static constant.
 */
#include "engine/platform/platform_traits.h"

namespace ve {

const PlatformTraits& ThisPlatform() {
  static constexpr PlatformTraits traits{.threads = true};
  return traits;
}

}  // namespace ve
