// A desktop without X11: SDL's pump-time stamps are all there is.
#include "engine/input/event_clock.h"

namespace ve {

std::unique_ptr<EventClock> MakeEventClock(SDL_Window*) { return nullptr; }

}  // namespace ve
