// The scene list: index 0 "Home", then the games GM0..GM11, "Multi" and
// "Gallery". Games still being made are simply not registered; the hub
// tells the player they are coming soon.
#include "app/app.h"
#include "engine/core/engine.h"
#include "app/scene_builders.h"

#ifdef VELLORA_HAS_SHOWCASE
#include "app/showcase/showcase.h"
#endif

namespace vellora {

void RegisterScenes(ve::Engine& e) {
  for (const SceneDef& s : GameScenes()) e.RegisterScene(s.name, s.index, s.build);
#ifdef VELLORA_HAS_SHOWCASE
  // A tour of the widgets; not one of the player's scenes.
  e.RegisterScene("Showcase", 100, [](ve::Engine& en) { BuildShowcase(en); });
#endif
}

}  // namespace vellora
