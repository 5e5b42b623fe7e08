// Addresses the game talks to (GameSettings: from the app's flags; the
// defaults point at the local content server started by the play command),
// and the player's choices in the settings panel (PlayerChoices: saved values).
#pragma once
#include <array>
#include <string>

#include "engine/platform/url.h"

namespace ve {
class Store;
}

namespace vellora {

struct GameSettings {
  std::string content_base = "http://127.0.0.1:8642";
  std::string promo_url = "http://127.0.0.1:8642/promo/api?action=GetMyAd&self=dazarezavod";
  std::string news_url = "http://127.0.0.1:8642/feed";
  std::string check_url = "http://127.0.0.1:8642/ping";
  std::string policy_url = "http://127.0.0.1:8642/policy.html";
  std::string social_url = "https://social.example.org/vellora.games";
  // The shared leaderboard service (tools/leaderboard); empty: boards on this device only.
  std::string leaderboard_url = "http://127.0.0.1:8643/lb";
  std::string data_dir;      // the private data folder, resolved by the app
  std::string pictures_dir;  // where saved photos go; empty: the platform default

  // Points every address of the content server (the connection check, the
  // promotion list, the news feed and the policy) at `base`, as the files.
  void UseContentServer(const std::string& base) {
    content_base = base;
    while (!content_base.empty() && content_base.back() == '/') content_base.pop_back();
    check_url = content_base + "/ping";
    promo_url = content_base + "/promo/api?action=GetMyAd&self=dazarezavod";
    news_url = content_base + "/feed";
    policy_url = content_base + "/policy.html";
  }

  // Reward links are packaged with the default server's address; a run
  // against another server (tests, a mirror) rebases them.
  static constexpr const char* kPackagedBase = "http://127.0.0.1:8642";
  // Only an address on that very server (scheme, host and port) moves.
  std::string Rebase(const std::string& url) const {
    const auto u = ve::ParseWebUrl(url);
    const auto base = ve::ParseWebUrl(kPackagedBase);
    if (u && base && ve::SameOrigin(*u, *base)) return content_base + u->rest;
    return url;
  }
};

// Ways to play that the player turns on in the hub's settings. Each one is
// away from how the game plays out of the box, so each starts as it is
// listed here; the games read them when they need them.
enum class Choice {
  ShowAnswer,      // a quiz shows the right answer after a miss, held to read
  HubMusic,        // the hub's music loop, after the greeting song
  SmoothControls,  // Razi's turn speeds up with the hold and only landings
                   // on a block's top score; Angle Jump keeps a tap made just
                   // before the ball can go
  BackToGroup,     // leaving a game opens the hub on the game's group page
};

struct PlayerChoice {
  Choice id;
  const char* key;    // saved value: int 1 on, 0 off; absent reads as `on`
  const char* label;  // in the settings panel
  const char* hint;   // the line under it
  bool on;            // the default
};

const std::array<PlayerChoice, 4>& PlayerChoices();
const PlayerChoice& ChoiceInfo(Choice c);
// Without a store (a scene built in a bare test) every choice is its default.
bool ChoiceOn(const ve::Store* store, Choice c);
// Into the store's memory; the caller saves.
void SetChoice(ve::Store& store, Choice c, bool on);

}  // namespace vellora
