// Small pieces the game scene builders share: pictures and clips from the
// packaged resources, world sprites, and decorative UI that takes no taps.
#pragma once
#include <memory>
#include <string>

#include "engine/audio/audio_clip.h"
#include "engine/render/sprite.h"
#include "engine/res/resources.h"
#include "engine/ui/builder.h"
#include "engine/ui/graphics.h"

namespace vellora::scene_kit {

using namespace ve;

inline TexturePtr Pic(Engine& e, const std::string& path) {
  auto* res = e.Get<Resources>();
  return res ? res->LoadPicture(path) : nullptr;
}

inline std::shared_ptr<AudioClip> Sfx(Engine& e, const char* path) {
  auto* res = e.Get<Resources>();
  return res ? res->LoadClip(path) : nullptr;
}

inline SpriteRenderer& AddSprite(GameObject& o, TexturePtr tex, Vec2 size, Color tint, int order) {
  auto& sr = o.AddComponent<SpriteRenderer>(Sprite::Whole(std::move(tex)));
  sr.size = size;
  sr.color = tint;
  sr.sortingOrder = order;
  return sr;
}

inline GameObject& Deco(Engine& e, const std::string& name, GameObject& parent, const ui::Place& p, Color c, float r = 0) {
  GameObject& o = ui::NewImage(e, name, parent, p, c, r);
  o.GetComponent<Image>()->raycastTarget = false;
  return o;
}

}  // namespace vellora::scene_kit
