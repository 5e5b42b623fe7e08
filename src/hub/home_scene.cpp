// The "Home" scene: the backdrop, the hub's pieces (home_parts.h) wired to
// the HomeControl, the toast, the loading cover, the hub's music and the
// templates of the persistent objects.
#include "hub/home_scene.h"

#include "core/game_settings.h"
#include "core/my_common.h"
#include "economy/ads_network.h"
#include "economy/daily_display.h"
#include "economy/daily_mission.h"
#include "engine/audio/audio.h"
#include "engine/core/engine.h"
#include "engine/store/store.h"
#include "engine/ui/builder.h"
#include "engine/ui/canvas.h"
#include "hub/home_control.h"
#include "hub/home_parts.h"
#include "hub/settings_panel.h"
#include "hub/unlock_game.h"
#include "promo/my_promotion.h"
#include "widgets/music_loop.h"
#include "widgets/ui_kit.h"

namespace vellora {

namespace {

using namespace home;

// The hub's persistent objects, made once from these.
template <class C>
ve::Template Persistent(const std::string& name) {
  return [name](ve::Engine& e) -> GameObject& {
    GameObject& o = e.CreateObject(name);
    o.AddComponent<C>();
    return o;
  };
}

}  // namespace

void BuildHome(ve::Engine& e) {
  GameObject& ctl = e.CreateObject("HomeControl");
  auto& hc = ctl.AddComponent<HomeControl>();
  SongSource(ctl.AddComponent<ve::AudioSource>());  // the greeting song
  hc._PRFAds = Persistent<AdsNetwork>(MyCommon::_AdObjectName);
  hc._PRFPromo = Persistent<MyPromotion>(MyCommon::_PromoObjectName);  // banner views find it by this name
  hc._PRFDaily = Persistent<DailyMission>(MyCommon::_DailyMissionName);

  GameObject& canvas = ui::NewCanvas(e, "HomeCanvas");
  GameObject& bg = Img(e, "Background", canvas, ui::Fill(), kBgTop);
  Gradient(bg, kBgBottom, false);
  if (auto tex = Picture(e, "Images/bg_home")) {
    // The pastel bokeh, tinted down into the night palette.
    GameObject& bokeh = Img(e, "Bokeh", canvas, ui::Fill(), kLavender.WithAlpha(0.28f));
    bokeh.GetComponent<ve::Image>()->SetTexture(tex);
  }

  const auto indicators = BuildMain(e, canvas, &hc);
  BuildTiles(e, canvas, &hc);

  hc.ulControl = &BuildQuiz(e, canvas, &hc);
  hc.dlDisplay = &BuildDaily(e, canvas, &hc, indicators);
  hc.stPanel = &BuildSettings(e, canvas, &hc);
  hc._GDPRDialog = &BuildConsent(e, canvas, &hc);
  hc.policyView = &BuildPolicyView(e, canvas);  // above the consent that links to it

  // A short message above everything but the cover.
  // Low on the screen, as a phone's toasts are, clear of the logo and its
  // tagline; it takes no taps, so what it passes over stays usable.
  GameObject& toast = Img(e, "_Toast", canvas, {{0.5f, 0}, {0.5f, 0}, {0.5f, 0}, {0, 112}, {600, 88}}, kChip, 44);
  toast.AddComponent<ve::CanvasGroup>().blocksRaycasts = false;
  hc._ToastText = &Txt(e, "_ToastText", toast, ui::Fill(28, 6, 28, 6), "", 24, kInk, TextAnchor::MiddleCenter, true);
  toast.SetActive(false);
  hc._Toast = &toast;

  // The loading cover, drawn before a scene change.
  GameObject& cover = ui::NewImage(e, "_Loading", canvas, ui::Fill(), kBgTop);
  Gradient(cover, kBgBottom, false);
  if (Picture(e, "Images/logo")) Pic(e, "Logo", cover, ui::Center(0, 120, 480, 240), "Images/logo", kPink);
  Txt(e, "Label", cover, ui::Center(0, -60, 420, 50), "Loading\xE2\x80\xA6", 32, kMuted, TextAnchor::MiddleCenter, true);
  cover.SetActive(false);
  hc._Loading = &cover;

  // Soft music on the main screen, only on a visit that greets with a song
  // (the first visits are silent) and once that song is over; it waits for
  // any clip on the hub's own source, the dialogs and the quiz. The player
  // can turn it off.
  auto* own = ctl.GetComponent<ve::AudioSource>();
  auto& music = AddMusicLoop(
      e, "Music/hub",
      [&hc, own] {
        return hc.greetingSong() >= 0 && ChoiceOn(hc.engine().Get<ve::Store>(), Choice::HubMusic) && hc._CTNMain && hc._CTNMain->activeInHierarchy() && !hc.loading() && !(own && own->isPlaying()) &&
               !(hc.dlDisplay && hc.dlDisplay->IsOpen()) && !(hc.ulControl && hc.ulControl->IsOpen()) &&
               !(hc._GDPRDialog && hc._GDPRDialog->activeInHierarchy());
      },
      nullptr, kHubMusicVolume);
  music.pauseWhenUnwanted = true;
}

}  // namespace vellora
