#include "economy/daily_display.h"

#include <cstring>
#include <string_view>

#include "content/games.h"
#include "core/game_settings.h"
#include "core/my_common.h"
#include "core/my_utils.h"
#include "economy/daily_mission.h"
#include "engine/core/engine.h"
#include "engine/net/http.h"
#include "engine/render/renderer.h"
#include "engine/res/remote_media.h"
#include "engine/tween/tweens.h"
#include "engine/ui/alerts.h"
#include "engine/ui/graphics.h"
#include "engine/ui/widgets.h"

namespace vellora {

namespace {

std::string_view GameName(int id) {
  const std::string_view name = content::GameName(id);
  return name.empty() ? "?" : name;
}

// The label reads a + b, written into its own buffer: reopening the dialog
// on the same missions copies nothing and allocates nothing.
void SetJoined(ve::Text& t, std::string_view a, std::string_view b) {
  std::string& s = t.text;
  if (s.size() == a.size() + b.size() && s.compare(0, a.size(), a) == 0 && s.compare(a.size(), b.size(), b) == 0) return;
  s.assign(a).append(b);
}

}  // namespace

void DailyDisplay::TakeMissions() { dmControl = hControl ? hControl->DailyMissions() : ve::Ref<DailyMission>{}; }

bool DailyDisplay::IsOpen() const { return myContainer && myContainer->activeSelf(); }
bool DailyDisplay::ShowingReward() const { return IsOpen() && _RewardCTN && _RewardCTN->activeSelf(); }

void DailyDisplay::CallShowDialog() {
  if (_RewardCTN) _RewardCTN->SetActive(false);
  StopSequence("RunLoadPhoto");
  TakeMissions();
  DailyMission* dm = dmControl.Get();
  for (int i = 0; i < kMissions; ++i) {
    const bool done = dm && dm->myCompletion[i];
    if (_txtMissions[i]) {
      if (dm) SetJoined(*_txtMissions[i], kMissionText, GameName(dm->myMissionGameID[i]));
      else _txtMissions[i]->text.clear();
    }
    if (_txtHints[i]) SetJoined(*_txtHints[i], done ? "Done! Tap to open your photo" : "Tap to play", {});
    if (_IconPlay[i]) _IconPlay[i]->SetActive(!done);
    if (_IconCompletes[i]) _IconCompletes[i]->SetActive(done);
  }
  if (_DialogCTN) _DialogCTN->SetActive(true);
  if (myContainer) myContainer->SetActive(true);
}

void DailyDisplay::ClickOnMission(int theOrder) {
  if (theOrder < 0 || theOrder >= kMissions) return;
  TakeMissions();
  DailyMission* dm = dmControl.Get();
  if (!dm) return;
  if (!dm->myCompletion[theOrder]) {
    const int gID = dm->myMissionGameID[theOrder];
    // A game not in this build keeps the list open under its alert.
    if (hControl && hControl->GamesUnlocked() && hControl->SceneAvailable("GM" + std::to_string(gID)) && myContainer)
      myContainer->SetActive(false);
    if (hControl) hControl->pickAGame(gID);
    return;
  }
  if (_DialogCTN) _DialogCTN->SetActive(false);
  ForgetPhoto();
  currentFileName = MyUtils::CheckDate() + std::to_string(theOrder) + ".jpg";
  currentLoading = dm->IDOfAReward(theOrder);
  StopSequence("RunLoadPhoto");
  StartSequence("RunLoadPhoto", RunLoadPhoto());
  if (_RewardCTN) _RewardCTN->SetActive(true);
}

void DailyDisplay::ForgetPhoto() {
  if (thePhoto) {
    thePhoto->gameObject().SetActive(false);
    thePhoto->SetTexture(nullptr);
  }
  currentTexture.reset();
  currentPicture = {};
  SetPhotoButtons(false);
}

void DailyDisplay::SetPhotoButtons(bool on) {
  // Nothing to save or share until a photo has arrived.
  if (_BtnSave) _BtnSave->interactable = on;
  if (_BtnShare) _BtnShare->interactable = on;
}

ve::Seq DailyDisplay::RunLoadPhoto() {
  ve::Tweens* tw = engine().Get<ve::Tweens>();
  if (_PhotoLoading) _PhotoLoading->SetActive(true);
  if (_PhotoSpinner && tw) {
    tw->KillTweensOf(*_PhotoSpinner);
    _PhotoSpinner->transform().localEulerAngles.z = 0;
    tw->Rotate(*_PhotoSpinner, -360, 1.1f).SetEase(ve::Ease::Linear).SetLoops(-1);
  }
  ve::Net* net = engine().Get<ve::Net>();
  ve::HttpRequest req;
  if (net && !currentLoading.empty()) req = net->GetBytes(MyUtils::settings().Rebase(currentLoading));
  co_await req;
  // The spinner keeps turning while the picture decodes off the main thread.
  ve::TexturePtr tex;
  std::string why = req.Error();
  ve::PictureJobPtr photo;
  if (req.Succeeded()) {
    photo = ve::PictureFromRequest(std::move(req));
    req = ve::HttpRequest{};
    co_await photo;
    const ve::Picture& pic = photo->picture();
    // The texture of the last reward takes the next one of its size in place.
    if (photo->ok() && kept_ && kept_->width() == pic.w && kept_->height() == pic.h &&
        kept_->Update(pic.rgba.data(), pic.w * 4))
      tex = kept_;
    else if (auto* r = engine().Get<ve::Renderer>())
      tex = photo->MakeTexture(*r, &why);
    if (tex) kept_ = tex;
  }
  if (_PhotoSpinner && tw) tw->KillTweensOf(*_PhotoSpinner);
  if (_PhotoLoading) _PhotoLoading->SetActive(false);
  if (!tex) {
    // A body that is not a picture, or one too large, counts as a failed download too.
    engine().log().Warn("reward photo failed: " + currentLoading + (why.empty() ? "" : " (" + why + ")"));
    LoadFailed();
    co_return;
  }
  currentTexture = tex;
  // A JPEG is saved and shared as the bytes that came; other pictures keep
  // their pixels so the gallery can encode them.
  if (ve::IsJpeg(photo->picture().encoded)) {
    currentPicture = ve::Picture{};
    currentPicture.encoded = photo->TakeEncoded();
  } else {
    currentPicture = photo->TakePicture();
  }
  ve::ReleasePicture(std::move(photo));  // the pixels no one keeps go off the frame
  if (thePhoto) {
    thePhoto->SetTexture(currentTexture);
    thePhoto->preserveAspect = true;
    thePhoto->gameObject().SetActive(true);
  }
  SetPhotoButtons(true);
}

void DailyDisplay::LoadFailed() {
  auto* alerts = engine().Get<ve::Alerts>();
  if (!alerts) return;
  ve::Ref<DailyDisplay> self(this);
  alerts->Show("Cannot load the photo", "Please check your internet connection and try again!", {"Try again", "Cancel"},
               [self](int button) {
                 DailyDisplay* d = self.Get();
                 if (!d) return;  // the hub is gone; nothing to retry into
                 if (button == 0) {
                   d->StopSequence("RunLoadPhoto");
                   d->StartSequence("RunLoadPhoto", d->RunLoadPhoto());
                 } else {
                   d->ClickClose();
                 }
               });
}

void DailyDisplay::ClickClose() {
  StopSequence("RunLoadPhoto");
  if (_PhotoLoading) _PhotoLoading->SetActive(false);
  if (myContainer) myContainer->SetActive(false);
  if (hControl) hControl->ShowMainSC();
}

void DailyDisplay::ClickSavePhoto() {
  if (!currentTexture) return;
  auto* svc = engine().Get<ve::Services>();
  if (!svc || !svc->gallery) return;
  ve::Ref<DailyDisplay> self(this);
  ve::GallerySaver* gallery = svc->gallery;
  svc->gallery->Save(currentPicture, currentFileName, [self, gallery](const std::string& error) {
    DailyDisplay* d = self.Get();
    if (!d) return;
    auto* alerts = d->engine().Get<ve::Alerts>();
    if (!error.empty()) {
      // The player sees no "Completed"; the reason goes to the log only.
      d->engine().log().Warn("reward photo not saved: " + error);
      return;
    }
    ++d->saves_;
    const std::string where = gallery->Where();
    if (alerts) alerts->Show("Completed", "Saved to your gallery" + (where.empty() ? "" : "\n" + where), {"OK"});
  });
}

void DailyDisplay::ClickSharePhoto() {
  if (!currentTexture) return;
  auto* svc = engine().Get<ve::Services>();
  if (!svc || !svc->sharer) return;
  ve::Ref<DailyDisplay> self(this);
  ve::Sharer* sharer = svc->sharer;
  svc->sharer->Share(currentPicture, currentFileName, kShareMessage, [self, sharer](const std::string& error) {
    DailyDisplay* d = self.Get();
    if (!d) return;
    auto* alerts = d->engine().Get<ve::Alerts>();
    if (!error.empty()) {
      // No share sheet (or folder note) comes up; the reason goes to the log only.
      d->engine().log().Warn("reward photo not shared: " + error);
      return;
    }
    ++d->shares_;
    // Where a share sheet took over there is nothing to add; elsewhere say where things went.
    const std::string where = sharer->Where();
    if (!where.empty() && alerts) alerts->Show("Ready to share", where, {"OK"});
  });
}

void DailyDisplay::CheckIndicators() {
  TakeMissions();
  DailyMission* dm = dmControl.Get();
  if (!dm) return;
  for (int i = 0; i < kMissions; ++i)
    if (_CPLIndicators[i] && dm->myCompletion[i]) _CPLIndicators[i]->color = _CPLColor;
}

}  // namespace vellora
