#include "engine/audio/quiet_alsa.h"

namespace ve {

// The browser has no ALSA: nothing prints.
void QuietAlsaErrors() {}

}  // namespace ve
