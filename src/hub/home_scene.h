// Builder of the "Home" scene (index 0): layout, colours, pictures and the
// wiring of the hub, the entrance quiz and the daily mission dialog.
#pragma once

namespace ve {
class Engine;
}

namespace vellora {

void BuildHome(ve::Engine& e);

}  // namespace vellora
