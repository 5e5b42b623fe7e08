// ALSA's library prints its own errors on stderr while SDL probes for a
// sound device (eight lines on a machine without one). SDL's error text
// already says what failed, so those lines are switched off.
#pragma once

namespace ve {

// Safe to call more than once; does nothing where ALSA is not in use.
void QuietAlsaErrors();

}  // namespace ve
