// Each game's hub tile (256 px, res/<tile>.png), in its row's colour.
#pragma once

#include <string>

#include "content/games.h"

namespace art {

void RenderTile(const content::GameRow& game, const std::string& res);

}  // namespace art
