// Game and hub art: tile icons, small icons, blocks, particles, the logo and
// the hub background (PNG with transparency, under res/Images/).
#pragma once

#include <string>
#include <vector>

#include "gfx.h"

namespace art {

void AddUiJobs(const std::string& res, std::vector<Job>& jobs);
// icon-192.png and icon-512.png for the browser build's manifest, into dir.
void AddAppIconJobs(const std::string& dir, std::vector<Job>& jobs);

}  // namespace art
