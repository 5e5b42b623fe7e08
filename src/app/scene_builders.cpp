#include "app/scene_builders.h"

namespace vellora {

std::vector<SceneDef> GameScenes() {
  std::vector<SceneDef> list;
  return list;
}

}  // namespace vellora
