// A banner view (MyAd) that any screen can place: a news layout (thumbnail
// and headline), a game layout (one picture) and a note label. It stays
// see-through until the promotion hands it an item.
#pragma once
#include "engine/ui/builder.h"

namespace vellora {

ve::GameObject& BuildBannerView(ve::Engine& e, ve::GameObject& parent, const ve::ui::Place& place,
                                const std::string& name = "BannerView");

}  // namespace vellora
