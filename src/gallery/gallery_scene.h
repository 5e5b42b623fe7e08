// Builder of the "Gallery" scene (index 14).
#pragma once

namespace ve {
class Engine;
}

namespace vellora {
void BuildGallery(ve::Engine& e);
}  // namespace vellora
