// Home's dialogs: the entrance quiz, the settings, the privacy policy, the
// daily missions with the reward photo, and the consent asked on first start.
#include <string>
#include <string_view>

#include "core/game_settings.h"
#include "economy/daily_display.h"
#include "engine/audio/audio.h"
#include "engine/core/engine.h"
#include "engine/res/resources.h"
#include "engine/ui/builder.h"
#include "hub/home_control.h"
#include "hub/home_parts.h"
#include "hub/policy_view.h"
#include "hub/settings_panel.h"
#include "hub/unlock_game.h"
#include "widgets/answer_mark.h"
#include "widgets/ui_kit.h"

namespace vellora::home {

// ---- entrance quiz ----

UnlockGame& BuildQuiz(ve::Engine& e, GameObject& canvas, HomeControl* hc) {
  // The component sits on an object that never hides, so its sounds play
  // on after the panel closes.
  GameObject& holder = e.CreateObject("UnlockGame");
  // The button callbacks below hold a reference to this component, so it has to live as long as
  // the panel's buttons.
  auto& ug = holder.AddComponent<UnlockGame>();
  holder.AddComponent<ve::AudioSource>();
  ug.hControl = hc;
  // Index 0 is the right sound and 1 the wrong one. Without a Resources service the list keeps its
  // default.
  if (auto* res = e.Get<ve::Resources>()) ug.sFX = {res->LoadClip("Sfx/right"), res->LoadClip("Sfx/wrong")};

  GameObject& panel = ui::NewElement(e, "UnlockPanel", canvas, ui::Fill());
  ug.myDisplay = &panel;
  Txt(e, "Title", panel, ui::Top(0, 48, 720, 56), "Entrance quiz", 40, kInk, TextAnchor::MiddleCenter, true);
  Btn(e, "BtnQuitQuiz", panel, ui::Top(720 - 24 - 120, 46, 120, 60), "Quit", kCardHi, [&ug] { ug.QuitToMenu(); }, kInk,
      30, 24);
  ug._TxtCount = &Txt(e, "_TxtCount", panel, ui::Top(0, 118, 720, 38), "question 1 / 10", 26, kPinkSoft,
                      TextAnchor::MiddleCenter, true);
  // The fill lies inside the track at full size and is revealed from 0 to 1 by fillAmount, so
  // progress changes no layout.
  GameObject& track = Img(e, "ProgressTrack", panel, ui::Top(120, 168, 480, 14), kCardHi, 7);
  GameObject& fill = Img(e, "ProgressFill", track, ui::Fill(), kPink, 7);
  Gradient(fill, kCoral, true);
  ug._ProgressFill = fill.GetComponent<ve::Image>();
  ug._ProgressFill->fillMethod = ve::Image::Fill::Horizontal;
  ug._ProgressFill->fillAmount = 0;

  GameObject& qcard = Img(e, "QuestionCard", panel, ui::Top(32, 212, 656, 320), kCard, 36);
  ug._TxtQuestion = &Txt(e, "_TxtQuestion", qcard, ui::Fill(36, 28, 36, 28), "", 34, kInk, TextAnchor::MiddleCenter, true);
  ug._TxtQuestion->lineSpacing = 1.1f;

  static const char* kLetters[4] = {"A", "B", "C", "D"};
  for (int k = 0; k < 4; ++k) {
    // Answers start at 564 and repeat every 148, which leaves 22 between boxes of 126; the fourth
    // ends at 1008 + 126 = 1134, above the note at 1172. k is captured by value because each
    // button must keep its own number after the loop. The button's own label stays empty, since
    // the answer goes into a separate text.
    GameObject& b = Btn(e, "Answer" + std::to_string(k), panel, ui::Top(32, 564 + k * 148, 656, 126), "", ug._Clr[0],
                        [&ug, k] { ug.UserAnswer(k); }, kInk, 30);
    GameObject& badge = Img(e, "Badge", b, ui::Top(22, 28, 70, 70), kInk.WithAlpha(0.16f), 35);
    Txt(e, "Letter", badge, ui::Fill(), kLetters[k], 30, kInk, TextAnchor::MiddleCenter, true);
    ug._ImgAnswer[k] = b.GetComponent<ve::Image>();
    b.GetComponent<ve::Button>()->tapSound = false;  // the right or wrong sound answers the tap
    // The left inset of 114 clears the letter badge, which ends at 22 + 70 = 92.
    ug._TxtAnswer[k] = &Txt(e, "_TxtAnswer" + std::to_string(k), b, ui::Fill(114, 8, 90, 8), "", 28, kInk,
                            TextAnchor::MiddleLeft, true);
    AddAnswerMark(e, b, 56, 22);
  }
  Txt(e, "Saved", panel, ui::Top(0, 1172, 720, 40), "Every right answer is saved, so you never start over", 22, kMuted)
      .wrap = false;
  // Hidden only after everything is built and its pointers stored; the component on the holder
  // stays active.
  panel.SetActive(false);
  return ug;
}

// ---- settings ----

SettingsPanel& BuildSettings(ve::Engine& e, GameObject& canvas, HomeControl* hc) {
  // The component sits outside the box it shows and hides, so hiding the box does not switch the
  // component off.
  GameObject& holder = e.CreateObject("SettingsPanel");
  auto& sp = holder.AddComponent<SettingsPanel>();
  sp.hControl = hc;
  GameObject& box = DialogBox(e, "_SettingsPanel", canvas, 0.78f);
  sp.myPanel = &box;
  GameObject& card = Img(e, "SettingsCard", box, ui::Center(0, 0, 640, 1216), kCard, 40);
  Txt(e, "Title", card, ui::Top(40, 32, 400, 60), "Settings", 44, kInk, TextAnchor::MiddleLeft, true);
  Btn(e, "BtnCloseSettings", card, ui::Top(640 - 32 - 140, 32, 140, 64), "Close", kCardHi, [&sp] { sp.Close(); }, kInk,
      32, 28);

  // Makes one labelled slider and hands the slider and its value text back through the two
  // reference parameters. A row is 108 high: the slider starts 52 below the label and is 56 tall.
  // Rows at 112 and 236 are therefore 16 apart.
  auto row = [&](const char* name, const char* label, float y, float min, float max, ve::Slider*& slider,
                 ve::Text*& value) {
    Txt(e, std::string(name) + "Label", card, ui::Top(40, y, 400, 44), label, 30, kInk, TextAnchor::MiddleLeft, true);
    value = &Txt(e, std::string(name) + "Value", card, ui::Top(440, y, 160, 44), "", 28, kPinkSoft,
                 TextAnchor::MiddleRight, true);
    GameObject& s = ui::NewSlider(e, name, card, ui::Top(52, y + 52, 536, 56), kCardHi, kPink, kInk);
    slider = s.GetComponent<ve::Slider>();
    slider->minValue = min;
    slider->maxValue = max;
    slider->wholeNumbers = true;
  };
  row("MusicSlider", "Music volume", 112, 0, 100, sp.musicSlider, sp.musicValue);
  row("EffectsSlider", "Effects volume", 236, 0, 100, sp.effectsSlider, sp.effectsValue);
  GameObject& mute = Btn(e, "BtnMute", card, ui::Top(40, 362, 560, 76), "Sound: on", kCardHi, [&sp] { sp.ClickMute(); },
                         kInk, 38, 30);
  // The label is looked up by its object name, "Label"; if that name changes, muteLabel is no
  // longer set.
  if (GameObject* l = mute.FindChild("Label")) sp.muteLabel = l->GetComponent<ve::Text>();
  // The range is the same on both sides, so no offset lies in the middle of the track.
  row("OffsetSlider", "Rhythm offset", 462, -SoundSettings::kMaxOffsetMs, SoundSettings::kMaxOffsetMs, sp.offsetSlider,
      sp.offsetValue);
  Txt(e, "OffsetHint", card, ui::Top(40, 574, 560, 52),
      "Feel The Beat: move it left if taps on the beat count as late, right if early", 22, kMuted,
      TextAnchor::UpperLeft);
  // The player's choices: each a toggle with a line on what it changes.
  sp.choiceOnColor = kViolet;
  sp.choiceOffColor = kCardHi;
  float y = 644;
  // The index ties a choice to its label, so choiceLabels needs room for every entry of
  // PlayerChoices.
  for (size_t i = 0; i < PlayerChoices().size(); ++i) {
    const PlayerChoice& c = PlayerChoices()[i];
    // A hint past one line (about 60 letters at this size) takes a second.
    const float hint_h = std::string_view(c.hint).size() > 60 ? 52.f : 26.f;
    const std::string name = std::string("BtnChoice") + c.key;
    // The id is copied into the callback, so the tap does not depend on c or on the choice's place
    // in the list.
    GameObject& b = Btn(e, name, card, ui::Top(40, y, 560, 62), SettingsPanel::ChoiceText(c, c.on), kCardHi,
                        [&sp, id = c.id] { sp.ClickChoice(id); }, kInk, 31, 27);
    if (GameObject* l = b.FindChild("Label")) sp.choiceLabels[i] = l->GetComponent<ve::Text>();
    Txt(e, name + "Hint", card, ui::Top(40, y + 66, 560, hint_h), c.hint, 20, kMuted, TextAnchor::UpperLeft);
    // A choice with a one-line hint takes 66 + 26 + 12 = 104, with a two-line hint 130. The reset
    // button below moves down with them while the card stays 1216 high: from 644 there is room for
    // four short choices, but not for four long ones.
    y += 66 + hint_h + 12;
  }
  Btn(e, "BtnResetProgress", card, ui::Top(40, y + 14, 560, 88), "Reset progress", kCoral, [&sp] { sp.ClickReset(); },
      kInk, 46, 32);
  // The handlers are attached after the rows have set their ranges and the labels are in place, so
  // building the sliders cannot call into the panel.
  sp.musicSlider->onValueChanged = [&sp](float v) { sp.OnMusic(v); };
  sp.effectsSlider->onValueChanged = [&sp](float v) { sp.OnEffects(v); };
  sp.offsetSlider->onValueChanged = [&sp](float v) { sp.OnOffset(v); };
  // One release handler serves all three sliders and is not given the value; the changes
  // themselves have already come through onValueChanged.
  for (ve::Slider* s : {sp.musicSlider, sp.effectsSlider, sp.offsetSlider})
    s->onRelease = [&sp](float) { sp.OnSliderReleased(); };
  box.SetActive(false);
  return sp;
}

// ---- privacy policy, read in the game ----

PolicyView& BuildPolicyView(ve::Engine& e, GameObject& canvas) {
  GameObject& holder = e.CreateObject("PolicyView");
  auto& pv = holder.AddComponent<PolicyView>();
  GameObject& box = DialogBox(e, "_PolicyView", canvas, 0.85f);
  pv.myPanel = &box;
  GameObject& card = Img(e, "PolicyCard", box, ui::Center(0, 0, 660, 1160), kCard, 40);
  Txt(e, "Title", card, ui::Top(36, 32, 420, 60), "Privacy policy", 40, kInk, TextAnchor::MiddleLeft, true);
  Btn(e, "BtnClosePolicy", card, ui::Top(660 - 32 - 140, 32, 140, 64), "Close", kCardHi, [&pv] { pv.Close(); }, kInk,
      32, 28);
  // Filled in by NewScrollView. The text must be a child of this content and not of the view, or
  // it would not move with the scroll.
  ve::RectTransform* content = nullptr;
  GameObject& view = ui::NewScrollView(e, "PolicyScroll", card, ui::Top(36, 120, 588, 900), 2400, &content);
  (void)view;
  // Starts at the content's height of 2400 in a window of 900, so text that needs more room needs
  // both heights raised.
  pv.body = &Txt(e, "_PolicyText", content->gameObject(), ui::Top(0, 0, 588, 2400), "", 25, kInk,
                 TextAnchor::UpperLeft);
  pv.body->lineSpacing = 1.15f;
  // Sits in the strip between the scroll window's end at 1020 and the card's foot at 1160, so it
  // never covers the text.
  GameObject& retry = Btn(e, "BtnRetryPolicy", card, ui::Top(180, 1040, 300, 84), "Try again", kPink,
                          [&pv] { pv.ClickRetry(); }, kInk, 42, 30);
  retry.SetActive(false);
  pv.retry = &retry;
  box.SetActive(false);
  return pv;
}

// ---- daily dialog ----

DailyDisplay& BuildDaily(ve::Engine& e, GameObject& canvas, HomeControl* hc,
                         const std::array<ve::Image*, 3>& indicators) {
  GameObject& holder = e.CreateObject("DailyDisplay");
  auto& dd = holder.AddComponent<DailyDisplay>();
  dd.hControl = hc;
  // These images are made elsewhere and passed in; the dialog only keeps pointers to them.
  dd._CPLIndicators = indicators;
  dd._CPLColor = kGold;

  GameObject& box = DialogBox(e, "DailyDialog", canvas, 0.72f);
  dd.myContainer = &box;

  // The list and the reward view share one dialog box. The list is left active and the reward
  // hidden, so the box first opens on the missions.
  GameObject& list = Img(e, "DailyList", box, ui::Center(0, 0, 656, 820), kCard, 40);
  dd._DialogCTN = &list;
  Pic(e, "Icon", list, ui::Top(298, 28, 60, 60), "Images/flower", kPink);
  Txt(e, "Title", list, ui::Top(0, 92, 656, 52), "Daily missions", 40, kInk, TextAnchor::MiddleCenter, true);
  Txt(e, "Subtitle", list, ui::Top(48, 146, 560, 34), "Earn 2 stars in each game to unlock a member photo", 22, kMuted).wrap =
      false;
  for (int i = 0; i < 3; ++i) {
    // Rows start at 206, 362 and 518, each 136 high with 20 between them, so the last ends at 654,
    // above Close at 702. The callback passes the index from 0, while the number on the row counts
    // from 1.
    GameObject& row = Btn(e, "Mission" + std::to_string(i), list, ui::Top(28, 206 + i * 156, 600, 136), "", kCardHi,
                          [&dd, i] { dd.ClickOnMission(i); }, kInk, 28);
    GameObject& num = Img(e, "Number", row, ui::Top(20, 33, 70, 70), kPink, 35);
    Gradient(num, kCoral, false);
    Txt(e, "N", num, ui::Fill(), std::to_string(i + 1), 32, kInk, TextAnchor::MiddleCenter, true);
    dd._txtMissions[i] = &Txt(e, "_txtMissions" + std::to_string(i), row, ui::Top(108, 14, 376, 70), "", 24, kInk,
                              TextAnchor::MiddleLeft, true);
    dd._txtHints[i] = &Txt(e, "Hint", row, ui::Top(108, 88, 376, 30), "", 20, kMuted, TextAnchor::MiddleLeft);
    // The play and completed icons take the same rectangle, 494 to 578, so just one of them should
    // show at a time. The mission text ends at 108 + 376 = 484, clear of both.
    dd._IconPlay[i] = &Pic(e, "IconPlay" + std::to_string(i), row, ui::Top(600 - 22 - 84, 26, 84, 84), "Images/play", kTeal, 42);
    dd._IconCompletes[i] =
        &Pic(e, "IconCompleted" + std::to_string(i), row, ui::Top(600 - 22 - 84, 26, 84, 84), "Images/check", kGold, 42);
  }
  Btn(e, "BtnCloseDaily", list, ui::Top(178, 702, 300, 84), "Close", kPink, [&dd] { dd.ClickClose(); }, kInk, 42, 30);

  GameObject& reward = Img(e, "RewardView", box, ui::Center(0, 0, 656, 1000), kCard, 40);
  dd._RewardCTN = &reward;
  Txt(e, "Title", reward, ui::Top(0, 34, 656, 52), "Your reward photo", 38, kInk, TextAnchor::MiddleCenter, true);
  Txt(e, "Subtitle", reward, ui::Top(0, 88, 656, 32), "Save it to your gallery or share it with a friend", 22,
      kMuted).wrap = false;
  GameObject& frame = Img(e, "PhotoFrame", reward, ui::Top(38, 140, 580, 580), kFrame, 28);
  GameObject& photo = Img(e, "RewardPhoto", frame, ui::Fill(12, 12, 12, 12), kInk, 20);
  // The frame leaves a square of 556 for the photo; keeping the aspect stops a picture of another
  // shape from being stretched.
  dd.thePhoto = photo.GetComponent<ve::Image>();
  dd.thePhoto->preserveAspect = true;
  // Until a picture is set there is nothing to show but a plain tinted square, so the photo starts
  // hidden.
  photo.SetActive(false);
  GameObject& loading = ui::NewElement(e, "PhotoLoading", frame, ui::Fill());
  dd._PhotoLoading = &loading;
  dd._PhotoSpinner = &Pic(e, "Spinner", loading, ui::Center(0, 40, 96, 96), "Images/star", kGold);
  Txt(e, "Label", loading, ui::Center(0, -50, 420, 44), "Loading\xE2\x80\xA6", 28, kMuted, TextAnchor::MiddleCenter, true);
  loading.SetActive(false);
  GameObject& save = Btn(e, "BtnSavePhoto", reward, ui::Top(38, 750, 282, 92), "Save", kTeal, [&dd] { dd.ClickSavePhoto(); },
                         kInk, 46, 30);
  GameObject& share = Btn(e, "BtnSharePhoto", reward, ui::Top(336, 750, 282, 92), "Share", kIndigo,
                          [&dd] { dd.ClickSharePhoto(); }, kInk, 46, 30);
  dd._BtnSave = save.GetComponent<ve::Button>();
  dd._BtnShare = share.GetComponent<ve::Button>();
  // There is no photo to save or share when the panel is built, so both buttons start switched
  // off.
  dd._BtnSave->interactable = false;
  dd._BtnShare->interactable = false;
  Btn(e, "BtnCloseReward", reward, ui::Top(178, 874, 300, 84), "Close", kCardHi, [&dd] { dd.ClickClose(); }, kInk, 42, 30);
  reward.SetActive(false);
  box.SetActive(false);
  return dd;
}

// ---- consent ----

GameObject& BuildConsent(ve::Engine& e, GameObject& canvas, HomeControl* hc) {
  // Unlike the other dialogs, the box is returned still active and has no component of its own.
  // HomeControl hides it in Start, through _GDPRDialog, and shows it again only if consent is
  // missing; the caller has to store the box there.
  GameObject& box = DialogBox(e, "_GDPRDialog", canvas, 0.35f);
  GameObject& card = Img(e, "Card", box, ui::Center(0, 0, 656, 1000), kCard, 40);
  if (Picture(e, "Images/logo")) Pic(e, "Logo", card, ui::Top(178, 28, 300, 150), "Images/logo", kPink);
  Txt(e, "Title", card, ui::Top(0, 190, 656, 56), "Before you play", 40, kInk, TextAnchor::MiddleCenter, true);
  ve::Text& body = Txt(e, "Summary", card, ui::Top(52, 266, 552, 430),
                       "Vellora keeps your scores, stars and quiz progress on this device.\n\n"
                       "To keep every game free we show adverts. Our advert and leaderboard partners may use a "
                       "device identifier to count and tailor them.\n\n"
                       "We never sell your data, and you can read the full policy at any time.",
                       25, kBody, TextAnchor::UpperLeft);
  body.lineSpacing = 1.15f;
  // Reading the policy leaves this dialog open beneath it, so the player comes back to the same
  // question.
  GameObject& link = Btn(e, "BtnViewPolicy", card, ui::Top(52, 720, 552, 64), "Read the full privacy policy",
                         kInk.WithAlpha(0.06f), [hc] { hc->ClickViewPolicy(); }, kPinkSoft, 32, 24);
  (void)link;
  // The only button here that moves the start-up on: it saves the consent, hides the dialog and
  // continues where Start stopped. There is no Close button, since the hub waits for the answer.
  GameObject& accept = Btn(e, "BtnAccept", card, ui::Top(52, 830, 552, 110), "Accept", kPink, [hc] { hc->ClickAcceptGDPR(); },
                           kInk, 55, 36);
  Gradient(accept, kCoral, true);
  return box;
}

}  // namespace vellora::home
