// The house's own pictures: the logo, the hub background and the browser
// build's home-screen icon.
#pragma once

#include <string>

namespace art {

void RenderLogo(const std::string& path);
void RenderAppIcon(const std::string& path, int size);
void RenderHomeBackground(const std::string& path);

}  // namespace art
