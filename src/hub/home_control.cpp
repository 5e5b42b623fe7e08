/*
 * Runs the home hub: start-up, the lock state of the tiles, navigation, the toast and the Escape
 * key. Start prepares services and engine settings, then either waits at the consent dialog or
 * goes straight to ContinueStartUp; accepting the policy leads to the same place. Taps pass
 * through pickAGroup, pickAGame or ClickGoToAScence, and those that leave the hub end in the
 * toAScene sequence, which sets going_ and so blocks further navigation. What must outlast a
 * visit, such as the service flags, the game being played and the group to return to, is kept in
 * MyCommon.
 */
#include "hub/home_control.h"

#include "content/games.h"
#include "core/game_settings.h"
#include "core/my_common.h"
#include "core/my_utils.h"
#include "economy/daily_display.h"
#include "economy/daily_mission.h"
#include "engine/audio/audio.h"
#include "engine/input/input.h"
#include "engine/input/keys.h"
#include "engine/physics/physics.h"
#include "engine/platform/services.h"
#include "engine/res/resources.h"
#include "engine/store/store.h"
#include "engine/tween/tweens.h"
#include "engine/ui/alerts.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphics.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_tweens.h"
#include "widgets/escape_quit.h"
#include "hub/home_item.h"
#include "hub/policy_view.h"
#include "hub/settings_panel.h"
#include "hub/unlock_game.h"
#include "widgets/music_loop.h"

namespace vellora {

namespace {
void SetShown(ve::GameObject* o, bool on) {
  if (o) o->SetActive(on);
}
// Looks only at the object's own switch, so a hidden parent does not change the answer.
bool IsShown(const ve::GameObject* o) { return o && o->activeSelf(); }
}  // namespace

// ---- start-up ----

void HomeControl::Start() {
  ve::Engine& e = engine();
  e.time().SetTargetFrameRate(120);
  MyCommon& common = MyCommon::Get();
  // Start runs again on every visit to the hub, while this flag lives in MyCommon, so the services
  // are set up once per run.
  if (!common._ServicesInitialised) {
    if (auto* svc = e.Get<ve::Services>()) {
      if (svc->adverts) svc->adverts->Init();
      if (svc->leaderboards) {
        svc->leaderboards->Init();
        common._LeaderboardsInitialised = true;
      }
    }
    common._ServicesInitialised = true;
  }
  // A game may have left the clock paused or slowed, and gravity changed.
  e.time().SetTimeScale(1);
  if (auto* physics = e.Get<ve::Physics>()) physics->SetGravity({0, -9.81f});
  // Read before any path can reach CheckTheDisplayForLock or ContinueStartUp, which both go by
  // this copy and not by the saved value.
  allGameUnlocked = MyUtils::GetBool("GameIsUnlocked");
  if (auto* res = e.Get<ve::Resources>()) res->UnloadUnused();
  HideAllContainers();
  // A missing key reads as 0 and brings up the dialog. Accepting stores kPolicyAccepted, 1000,
  // which is well past the limit of 10.
  if (MyUtils::GetSaveInt(_GDPRKey, 0) < 10) {
    SetShown(_GDPRDialog, true);
    return;  // goes on from ClickAcceptGDPR
  }
  ContinueStartUp();
}

void HomeControl::ContinueStartUp() {
  // Keeps a second tap on Accept from running the start-up twice.
  if (started_up_) return;
  started_up_ = true;
  MakePersistentObjects();
  DailyMission* dm = dmManager.Get();
  // NewMissionsForToday is asked before the lock is tested, so it runs while the games are still
  // locked too; only the dialog waits for the unlock.
  if (dm && dm->NewMissionsForToday() && allGameUnlocked && dlDisplay) dlDisplay->CallShowDialog();
  if (dlDisplay) dlDisplay->CheckIndicators();
  CheckTheDisplayForLock();
  ShowMainSC();
  // Back from a game: its group again, when the player chose so.
  MyCommon& common = MyCommon::Get();
  // Taken and cleared at once, so one return uses it once. A game opened from group 1 left 1 here,
  // and group 1 opens again. This has to follow ShowMainSC, which would hide the group. The range
  // test matters because pickAGroup treats 3 and 4 as other scenes.
  const int group = common.fromGroup;
  common.fromGroup = -1;
  if (group >= 0 && group <= 2 && allGameUnlocked && ChoiceOn(engine().Get<ve::Store>(), Choice::BackToGroup))
    pickAGroup(group);
  checkShowGoodies();
}

// The first visit of a run makes the three objects and marks them to survive scene loads; later
// visits look up the missions object by name. CallInit runs only for a newly made one, so a return
// to the hub does not initialise running missions again.
void HomeControl::MakePersistentObjects() {
  ve::Engine& e = engine();
  MyCommon& common = MyCommon::Get();
  auto make = [&](const ve::Template& tmpl, const std::string& name) -> ve::GameObject* {
    if (!tmpl) {
      e.log().Error("the hub has no template for " + name);
      return nullptr;
    }
    ve::GameObject& o = e.Instantiate(tmpl);
    o.SetName(name);
    e.DontDestroyOnLoad(o);
    return &o;
  };
  ve::GameObject* daily = nullptr;
  bool fresh = false;
  if (common._CreatedGeneral) {
    daily = e.FindAny(MyCommon::_DailyMissionName);
    if (!daily) {
      // Should not happen; a run without missions would be worse than a second copy.
      e.log().Error("DailyMissions was lost during the run; making it again");
      daily = make(_PRFDaily, MyCommon::_DailyMissionName);
      fresh = true;
    }
  } else {
    make(_PRFAds, MyCommon::_AdObjectName);
    make(_PRFPromo, MyCommon::_PromoObjectName);
    daily = make(_PRFDaily, MyCommon::_DailyMissionName);
    fresh = true;
  }
  DailyMission* dm = daily ? daily->GetComponent<DailyMission>() : nullptr;
  // A template that lacks the component still yields a working object.
  if (!dm && daily) dm = &daily->AddComponent<DailyMission>();
  dmManager = ve::Ref<DailyMission>(dm);
  if (fresh && dm) dm->CallInit();
  common._CreatedGeneral = true;
}

// Also forgets the open group, so a caller that opens one must set open_group_ after this call, as
// pickAGroup does.
void HomeControl::HideAllContainers() {
  open_group_ = -1;
  SetShown(_CTNMain, false);
  SetShown(_CTNCasual, false);
  SetShown(_CTNGoodies, false);
  SetShown(_CTNOnline, false);
  SetShown(_GDPRDialog, false);
}

void HomeControl::ShowMainSC() {
  HideAllContainers();
  SetShown(_CTNMain, true);
}

// ---- lock display ----

void HomeControl::CheckTheDisplayForLock() {
  // Both branches set every part they share, alpha, size and names, because this runs at start-up
  // and again after the unlock, when the tiles still have their locked look. The scene's lists may
  // differ in length or hold nulls, hence the index and pointer tests.
  if (allGameUnlocked) {
    for (size_t i = 0; i < _GItems.size(); ++i) {
      if (i < cdGame.size() && cdGame[i]) {
        if (auto* g = cdGame[i]->GetComponent<ve::CanvasGroup>()) g->alpha = 1;
        if (auto* rt = cdGame[i]->GetComponent<ve::RectTransform>()) rt->SetSize(kTileUnlockedSize, kTileUnlockedSize);
        if (i < gNames.size()) SetShown(gNames[i], true);
      }
      if (_GItems[i]) _GItems[i]->SetMeUp(static_cast<int>(i), i < _GIcon.size() ? _GIcon[i] : nullptr);
    }
    SetShown(_UnlockGame, false);
    SetShown(_Footer, true);
  } else {
    SetShown(_UnlockGame, true);
    SetShown(_Footer, false);
    for (size_t i = 0; i < cdGame.size(); ++i) {
      if (!cdGame[i]) continue;
      if (auto* g = cdGame[i]->GetComponent<ve::CanvasGroup>()) g->alpha = kTileLockedAlpha;
      if (auto* rt = cdGame[i]->GetComponent<ve::RectTransform>()) rt->SetSize(kTileLockedSize, kTileLockedSize);
      if (i < gNames.size()) SetShown(gNames[i], false);
    }
  }
  SetShown(_WelcomeCard, allGameUnlocked);
  for (ve::GameObject* lock : _GroupLocks) SetShown(lock, !allGameUnlocked);
}

void HomeControl::CompleteTheUnlockGame() {
  // The flag comes first because CheckTheDisplayForLock draws from it. No container is shown here;
  // that stays with the caller.
  allGameUnlocked = true;
  MyUtils::SetBool("GameIsUnlocked", true);
  // The quiz progress is already on disk; without this save a kill before
  // the next write would show the games locked again on the next start.
  if (auto* store = engine().Get<ve::Store>()) store->Save();
  CheckTheDisplayForLock();
}

// ---- greeting ----

void HomeControl::checkShowGoodies() {
  if (!allGameUnlocked) return;
  // Counts hub visits with the games unlocked. Saved counts 0, 1 and 2 stay quiet; from 3 on, a
  // random song plays. The count goes up even when the song's clip cannot be loaded.
  const int n = MyUtils::GetSaveInt(MyCommon::_OpenCountKey, 0);
  if (n > 2) {
    const int count = static_cast<int>(MyCommon::SongList().size());
    const int song = engine().random().Range(0, count);
    if (auto clip = MyUtils::ASongFromResource(song)) {
      auto* src = gameObject().GetComponent<ve::AudioSource>();
      if (!src) src = &SongSource(gameObject().AddComponent<ve::AudioSource>());
      src->SetClip(clip);
      src->Play();
      greeting_song_ = song;
      if (_WelcomeText) {
        // The old line is kept before it is overwritten; Update puts it back once the song stops.
        welcome_line_ = _WelcomeText->text;
        _WelcomeText->SetText("Now playing: " + MyCommon::SongList()[song]);
        greeting_line_up_ = true;
      }
    }
  }
  MyUtils::UpdateSaveInt(MyCommon::_OpenCountKey, n + 1);
}

// ---- navigation ----

bool HomeControl::SceneAvailable(const std::string& scn) const { return engine().HasScene(scn); }

void HomeControl::ShowComingSoon(const std::string& what) {
  if (auto* alerts = engine().Get<ve::Alerts>())
    alerts->Show("Coming soon", what + " is on its way. Check back after the next update!", {"OK"});
}

void HomeControl::ShowLocked() {
  if (auto* alerts = engine().Get<ve::Alerts>()) alerts->Show("Locked", "Complete the entrance quiz to unlock", {"OK"});
}

void HomeControl::pickAGroup(int grID) {
  // The load starts only at the end of the frame, so another tap could still arrive; going_ turns
  // it away.
  if (going_) return;
  if (!allGameUnlocked) {
    ShowLocked();
    return;
  }
  // These two ids are not tile groups but scenes of their own.
  if (grID == 3 || grID == 4) {
    ClickGoToAScence(grID == 3 ? "Multi" : "Gallery");
    return;
  }
  if (grID < 0 || grID > 2) return;
  HideAllContainers();
  SetShown(grID == 0 ? _CTNCasual : grID == 1 ? _CTNGoodies : _CTNOnline, true);
  open_group_ = grID;
}

void HomeControl::pickAGame(int gID) {
  if (going_) return;
  // Every way into a game (a mission too) stays shut until the quiz is passed.
  if (!allGameUnlocked) {
    ShowLocked();
    return;
  }
  // Scene names follow the game id: id 7 loads "GM7".
  const std::string sn = "GM" + std::to_string(gID);
  if (!SceneAvailable(sn)) {
    const std::string_view name = content::GameName(gID);
    ShowComingSoon(name.empty() ? "This game" : std::string(name));
    return;
  }
  // Both values must be set before the scene changes: the end panel reads playingGame when it is
  // built, and ContinueStartUp reads fromGroup on the way back. fromGroup is -1 when no group was
  // open.
  MyCommon::Get().playingGame = gID;
  MyCommon::Get().fromGroup = open_group_;
  StartSequence("toAScene", toAScene(sn));
}

void HomeControl::ClickGoToAScence(const std::string& scn) {
  if (going_) return;
  if (!SceneAvailable(scn)) {
    ShowComingSoon(scn == "Multi" ? "The duel" : scn == "Gallery" ? "The gallery" : scn);
    return;
  }
  StartSequence("toAScene", toAScene(scn));
}

// The name is taken by value because the sequence outlives its caller: pickAGame's string is gone
// by the time the wait ends. going_ is not set back here; a newly made hub starts with it false.
ve::Seq HomeControl::toAScene(std::string sn) {
  going_ = true;
  SetShown(_Loading, true);
  co_await ve::EndOfFrame();  // the cover is on screen before the load
  MyUtils::toAScene(sn);
}

// ---- buttons ----

void HomeControl::ClickPlayUnlockGame() {
  if (going_ || !ulControl) return;
  HideAllContainers();
  ulControl->CallToPlay();
}

void HomeControl::ClickOpenDailyMission() {
  if (going_ || !dlDisplay) return;
  dlDisplay->CallShowDialog();
}

void HomeControl::ClickShowLeaderboard() {
  auto* svc = engine().Get<ve::Services>();
  if (!svc || !svc->leaderboards) return;
  MyCommon& common = MyCommon::Get();
  if (common._LeaderboardsInitialised) {
    svc->leaderboards->ShowAll();
  } else {
    svc->leaderboards->Init();
    common._LeaderboardsInitialised = true;
  }
}

void HomeControl::ClickGoFacebook() { MyUtils::toFacebook(); }

void HomeControl::ClickAcceptGDPR() {
  // Saved before the start-up goes on, so the next visit passes the test in Start.
  MyUtils::UpdateSaveInt(_GDPRKey, kPolicyAccepted);
  SetShown(_GDPRDialog, false);
  ContinueStartUp();
}

void HomeControl::ClickViewPolicy() {
  auto* svc = engine().Get<ve::Services>();
  // An in-app browser is preferred when there is one. Without it the policy view is used, and if
  // that is absent too, the link service is still asked. With neither, the tap does nothing.
  ve::Links* links = svc ? svc->links : nullptr;
  // Without an in-app browser: our own page, read inside the game.
  if (policyView && !(links && links->HasInAppBrowser())) {
    policyView->Open(MyUtils::settings().policy_url);
  } else if (links) {
    links->OpenInApp(MyUtils::settings().policy_url);
  }
}

// ---- toast ----

void HomeControl::ShowToast(const std::string& message, float seconds) {
  if (!_Toast) return;
  if (_ToastText) _ToastText->SetText(message);
  // The earlier toast's sequence must end first, or its closing step would hide the new message
  // too soon.
  StopSequence("Toast");
  StartSequence("Toast", RunToast(seconds));
}

ve::Seq HomeControl::RunToast(float seconds) {
  auto* group = _Toast->GetComponent<ve::CanvasGroup>();
  ve::Tweens* tw = engine().Get<ve::Tweens>();
  // Stopping the sequence does not cover a fade handed to Tweens, so any left from the last toast
  // is ended before alpha is set.
  if (tw) tw->KillTweensOf(*_Toast);
  _Toast->SetActive(true);
  if (group) {
    group->alpha = 0;
    if (tw) ve::Fade(*tw, *group, 1, 0.2f);
    else group->alpha = 1;
  }
  // The fade-in runs inside this wait, so the default toast is up for 2.6 s and gone after 2.9 s.
  // Without a group or tweens it simply disappears when the wait ends.
  co_await ve::Wait(seconds);
  if (group && tw) {
    ve::Fade(*tw, *group, 0, 0.3f);
    co_await ve::Wait(0.3);
  }
  _Toast->SetActive(false);
}

// ---- desktop keys ----

void HomeControl::Update() {
  // A message about the hub is done once a dialog opens over it: it would
  // lie across the dialog's first rows.
  if (IsShown(_Toast) && ((stPanel && stPanel->IsOpen()) || (dlDisplay && dlDisplay->IsOpen()) ||
                          (ulControl && ulControl->IsOpen()) || (policyView && policyView->IsOpen()))) {
    StopSequence("Toast");
    if (auto* tw = engine().Get<ve::Tweens>()) tw->KillTweensOf(*_Toast);
    _Toast->SetActive(false);
  }
  // "Now playing" only while the greeting song really plays.
  if (greeting_line_up_) {
    auto* src = gameObject().GetComponent<ve::AudioSource>();
    if (!src || !src->isPlaying()) {
      greeting_line_up_ = false;
      if (_WelcomeText) _WelcomeText->SetText(welcome_line_);
    }
  }
  auto* input = engine().Get<ve::Input>();
  if (!input || !input->KeyPressed(ve::key::Escape)) return;
  if (going_) return;
  if (EscapeToOverlays(engine())) return;  // an alert, advert or leaderboard goes first
  // Comes before the consent test because the policy can be opened from the consent dialog; Escape
  // then closes the policy and leaves the consent showing.
  if (policyView && policyView->IsOpen()) {
    policyView->Close();
    return;
  }
  if (IsShown(_GDPRDialog)) {
    // Consent comes first: the dialog cannot be put aside, so Escape (Back
    // on a phone) offers to leave, as a phone's Back leaves the app.
    if (auto* alerts = engine().Get<ve::Alerts>())
      alerts->Show("Leave Vellora?", "The games open once you accept the privacy policy.", {"Quit", "Stay"},
                   [e = &engine()](int button) {
                     // Button 0 is "Quit", the first label; "Stay" needs no action.
                     if (button == 0) e->RequestQuit();
                   });
    return;
  }
  // One press closes one thing: a dialog first, and an open group only when no dialog is up.
  if (stPanel && stPanel->IsOpen()) {
    stPanel->Close();
  } else if (dlDisplay && dlDisplay->IsOpen()) {
    dlDisplay->ClickClose();
  } else if (ulControl && ulControl->IsOpen()) {
    ulControl->QuitToMenu();
  } else if (IsShown(_CTNCasual) || IsShown(_CTNGoodies) || IsShown(_CTNOnline)) {
    ShowMainSC();
  }
}

}  // namespace vellora
