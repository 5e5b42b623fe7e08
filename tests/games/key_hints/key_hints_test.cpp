// Desktop key hints ("Keys 1 to 4 pick on desktop", the number on each
// answer) mean nothing on a phone: every one of them sits under an object
// named "KeysHint", which the browser build hides until a key is pressed.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "app/headless/test_app.h"
#include "core/my_common.h"
#include "engine/core/engine.h"
#include "engine/ui/graphics.h"
#include "games/quiz/duel/duel.h"
#include "engine/ui/widgets.h"

namespace {
using vellora::TestApp;

bool UnderKeysHint(const ve::GameObject* o) {
  for (; o; o = o->parent())
    if (o->name() == "KeysHint") return true;
  return false;
}

bool UnderButton(const ve::GameObject* o) {
  for (; o; o = o->parent())
    if (o->GetComponent<ve::Button>()) return true;
  return false;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Words about keys, or a lone digit on a button (the key that picks it).
bool SpeaksOfKeys(const ve::GameObject& o, const std::string& text) {
  const std::string t = Lower(text);
  for (const char* w : {"keys ", "key ", "press ", "keyboard"})
    if (t.find(w) != std::string::npos) return true;
  return t.size() == 1 && std::isdigit(static_cast<unsigned char>(t[0])) && UnderButton(&o);
}

TEST(KeyHints, EveryKeyHintInTheGamesIsMarkedAsOne) {
  // Every game but Feel The Beat, whose list has a key-binding button by
  // design (its pads' lane letters are marked as hints).
  const struct {
    const char* scene;
    int id;
    bool has_keys;  // the game is played with number keys on a desktop
  } scenes[] = {{"GM0", 0, false}, {"GM1", 1, false}, {"GM2", 2, false}, {"GM3", 3, false},
                {"GM4", 4, false}, {"GM5", 5, true},  {"GM6", 6, false}, {"GM7", 7, true},
                {"GM8", 8, true},  {"GM9", 9, true},  {"GM10", 10, false}, {"Multi", 12, true}};
  for (const auto& s : scenes) {
    TestApp app(TestApp::Options::WithoutPixels());
    vellora::MyCommon::Get().playingGame = s.id;
    ASSERT_TRUE(app.Load(s.scene)) << s.scene;
    app.Frames(2);
    int hints = 0;
    app.engine().ForEachObject([&](ve::GameObject& o) {
      if (o.name() == "KeysHint") ++hints;
      auto* t = o.GetComponent<ve::Text>();
      if (!t || t->text.empty()) return;
      if (SpeaksOfKeys(o, t->text)) EXPECT_TRUE(UnderKeysHint(&o)) << s.scene << ": \"" << t->text << "\" on " << o.name();
    });
    if (s.has_keys) EXPECT_GT(hints, 0) << s.scene;
  }
}

}  // namespace
