/*
 * Plays three songs at once and lets the player pick them out of six titles. ClickPlay resets the
 * score and lives and starts MakeANewRound, which deals the songs, waits for their clips and then
 * opens the options. TapAnOptions gathers three picks, and ClickSubmit starts RunCheckin, which
 * judges the options in turn and leads to another round or to RunGameOver. The flag checkin is the
 * lock between these steps: while it is true, taps, replays and submits are ignored. _OpIDs maps
 * an option's position to a song number, while correctPicks holds positions.
 */
#include "games/quiz/music_cocktail/music_cocktail.h"

#include <algorithm>
#include <utility>

#include "core/my_common.h"
#include "core/my_utils.h"
#include "core/randomize_global.h"
#include "engine/audio/audio.h"
#include "engine/core/engine.h"
#include "engine/input/input.h"
#include "engine/input/keys.h"
#include "engine/ui/graphics.h"
#include "engine/ui/rect_transform.h"
#include "games/round_control.h"
#include "hub/end_game.h"
#include "widgets/music_loop.h"

namespace vellora {

namespace {
// Also the number of picks to submit and of wrong titles added, so the options must number exactly
// twice this.
constexpr int kPlaying = 3;
}  // namespace

// theID is an option's position, not a song number, because correctPicks is filled with positions.
bool Cocktail::aCorrectSong(int theID, const std::vector<int>& crCheck) {
  return std::find(crCheck.begin(), crCheck.end(), theID) != crCheck.end();
}

void Cocktail::Start() {
  theLib = MyCommon::SongList();
  for (auto*& src : mPlayers) {
    src = &SongSource(gameObject().AddComponent<ve::AudioSource>());
    src->SetVolume(kVolume);
    src->SetLoop(false);
    src->playOnAwake = false;
  }
  correctPicks.reserve(kPlaying);
  others_.reserve(theLib.size());
  _OpIDs.reserve(2 * kPlaying);
  _Picked.reserve(_OBack.size());
  // Room for the longest title is reserved once, so writing new titles each round needs no further
  // allocation.
  size_t longest = 0;
  for (const std::string& t : theLib) longest = std::max(longest, t.size());
  for (ve::Text* t : _OName)
    if (t) t->text.reserve(longest);
  // This round's three clips and the last round's while they are let go.
  songs_.Open(kPlaying);
  HideScreens();
  if (_Pregame) _Pregame->SetActive(true);
}

void Cocktail::Update() {
  auto* in = engine().Get<ve::Input>();
  if (!in) return;
  // Desktop: Space or Enter plays and submits, keys 1 to 6 pick.
  const bool go = in->KeyPressed(ve::key::Space) || in->KeyPressed(ve::key::Return) || in->KeyPressed(ve::key::KpEnter);
  if (_Pregame && _Pregame->activeInHierarchy()) {
    if (go) ClickPlay();
    // Returning here keeps the key press that starts the game from also reaching the submit check
    // below.
    return;
  }
  if (!in_game_ || !_QuizArea || !_QuizArea->activeInHierarchy()) return;
  // The digit keys used end at 9, hence the second limit. Picks are handled before submit, so a
  // third pick and Enter in the same frame both count.
  for (int i = 0; i < static_cast<int>(_OBack.size()) && i < 9; ++i)
    if (in->KeyPressed(ve::key::Digit(i + 1)) || in->KeyPressed(ve::key::KpDigit(i + 1))) TapAnOptions(i);
  if (go && _STSubmit && _STSubmit->activeSelf()) ClickSubmit();
}

void Cocktail::ClickPlay() {
  // A second press while a game runs would start a competing round; RunGameOver clears the flag.
  if (in_game_) return;
  HideScreens();
  theScore = 0;
  roundCount = 0;
  if (scoreText) scoreText->SetText("0");
  _Lives = static_cast<int>(_Hearts.size());
  CheckShowLives();
  if (_QuizArea) _QuizArea->SetActive(false);
  if (_PlayUI) _PlayUI->SetActive(true);
  in_game_ = true;
  StartSequence("MakeANewRound", MakeANewRound());
}

void Cocktail::CheckShowLives() {
  for (size_t i = 0; i < _Hearts.size(); ++i) {
    if (!_Hearts[i]) continue;
    // Hearts go dark from the end: with three hearts and _Lives at 2, positions 0 and 1 stay lit
    // and 2 turns grey.
    if (auto* img = _Hearts[i]->GetComponent<ve::Image>())
      img->color = static_cast<int>(i) < _Lives ? ve::Color{1, 1, 1, 1} : ve::Color{0.3f, 0.3f, 0.3f, 0.3f};
  }
}

// Colours by index: 0 plain, 1 picked, 2 a playing song, 3 a song that is not. Only the upper
// bounds are checked, so idx and colour must not be negative.
void Cocktail::SetBack(int idx, int colour) {
  if (idx < static_cast<int>(_OBack.size()) && _OBack[idx] && colour < static_cast<int>(_CLForBack.size()))
    _OBack[idx]->color = _CLForBack[colour];
}

// Gives the clip slot of a song, or -1, so it also serves as the test for whether a song is
// playing.
int Cocktail::PlayingIndexOf(int song) const {
  for (int k = 0; k < kPlaying; ++k)
    if (playing_[k] == song) return k;
  return -1;
}

ve::Seq Cocktail::MakeANewRound() {
  // No picks while the options are being dealt.
  checkin = true;
  if (_QuizArea) _QuizArea->SetActive(false);
  const double started = engine().time().time();
  const int n = static_cast<int>(theLib.size());
  const int options = static_cast<int>(_OBack.size());
  if (n < 2 * kPlaying || options != 2 * kPlaying) {
    engine().log().Warn("Music Cocktail needs six options and six songs at least");
    co_return;
  }

  // Song order: a new one when this one cannot serve a full round.
  if (roundCount + kPlaying >= n || roundCount == 0) {
    // With 10 songs, rounds start at 0, 3 and 6; at 9, 9 + 3 reaches 10 and a new order is dealt.
    // With 9 songs this happens at 6 already, as 6 + 3 is not below 9.
    roundCount = 0;
    rdArray = RandomizeGlobal::CreatAnSimpleIntArray(n);
    RandomizeGlobal::ShuffleInt(rdArray);
  }
  for (int k = 0; k < kPlaying; ++k) playing_[k] = rdArray[roundCount + k];
  roundCount += kPlaying;

  others_.clear();
  for (int s = 0; s < n; ++s)
    if (PlayingIndexOf(s) < 0) others_.push_back(s);
  const std::vector<int>& others = RandomizeGlobal::ShuffleInt(others_);  // in place: no copy per round

  // The clips open on the clip worker while the options are hidden; the
  // last round's are freed there too.
  for (auto* src : mPlayers)
    if (src) src->Stop();
  songs_.Clear();
  for (int k = 0; k < kPlaying; ++k) songs_.Want(playing_[k]);
  // The time already spent counts towards the half second: 0.1 used leaves a wait of 0.4.
  const double left = 0.5 - (engine().time().time() - started);
  if (left > 0) co_await ve::Wait(left);
  // A slow disk: the options stay hidden until every clip is open.
  for (;;) {
    bool ready = true;
    for (int k = 0; k < kPlaying; ++k) ready = ready && songs_.Ready(playing_[k]);
    if (ready) break;
    co_await ve::NextFrame();
  }

  _OpIDs.clear();
  for (int k = 0; k < kPlaying; ++k) {
    _OpIDs.push_back(playing_[k]);
    _OpIDs.push_back(others[k]);
    // The old clip is let go only after the player has been given the new one.
    std::shared_ptr<ve::AudioClip> old = std::move(clips_[k]);
    clips_[k] = songs_.Take(playing_[k]);
    if (mPlayers[k]) mPlayers[k]->SetClip(clips_[k]);
    songs_.Release(std::move(old));
  }
  // Until now playing songs and wrong ones alternate. Positions are final only after this shuffle,
  // so correctPicks has to be filled later.
  RandomizeGlobal::ShuffleInt(_OpIDs);

  // A fresh list each round: the options of the last round are gone.
  correctPicks.clear();
  for (int idx = 0; idx < options; ++idx) {
    SetBack(idx, 0);
    if (idx < static_cast<int>(_OName.size()) && _OName[idx]) _OName[idx]->text.assign(theLib[_OpIDs[idx]]);
    if (idx < static_cast<int>(_OCorrect.size()) && _OCorrect[idx]) _OCorrect[idx]->SetActive(false);
    if (idx < static_cast<int>(_OWrong.size()) && _OWrong[idx]) _OWrong[idx]->SetActive(false);
    if (PlayingIndexOf(_OpIDs[idx]) >= 0) {
      correctPicks.push_back(idx);
      if (engine().platform() == ve::PlatformId::Editor) MyUtils::_DebugOnEditor("Correct Pick = " + std::to_string(idx));
    }
  }

  co_await ve::EndOfFrame();

  if (_QuizArea) _QuizArea->SetActive(true);
  // Old picks are cleared before the lock opens, so the first tap cannot undo a pick of the last
  // round.
  ResetMyPicks();
  checkin = false;
  ShowPlayStatus(0);
  if (_CheckSign) _CheckSign->gameObject().SetActive(false);
  CallMusic(true);
}

void Cocktail::ResetMyPicks() {
  pCount = 0;
  _Picked.assign(_OBack.size(), false);
}

void Cocktail::CallMusic(bool toPlay) {
  for (auto* src : mPlayers) {
    if (!src) continue;
    if (toPlay) {
      // Stopping first makes all three songs start again together.
      src->Stop();
      src->Play();  // a missing clip stays silent; its option still counts
    } else {
      src->Stop();
    }
  }
}

void Cocktail::ShowPlayStatus(int pro) {
  ve::GameObject* st[3] = {_STPlay, _STSubmit, _STCheck};
  for (ve::GameObject* o : st)
    if (o) o->SetActive(false);
  if (pro >= 0 && pro < 3 && st[pro]) st[pro]->SetActive(true);
}

void Cocktail::TapAnOptions(int oID) {
  if (checkin || !in_game_) return;
  if (oID < 0 || oID >= static_cast<int>(_Picked.size())) return;
  // A second tap takes the pick back. Going from three picks to two also swaps the submit button
  // for the play one.
  if (_Picked[oID]) {
    SetBack(oID, 0);
    pCount -= 1;
    ShowPlayStatus(0);
    _Picked[oID] = false;
    return;
  }
  if (pCount >= kPlaying) return;
  SetBack(oID, 1);
  pCount += 1;
  _Picked[oID] = true;
  if (pCount == kPlaying) ShowPlayStatus(1);
}

void Cocktail::ClickStatusPlay() {
  if (checkin || !in_game_) return;
  CallMusic(true);
}

void Cocktail::ClickSubmit() {
  // Only three picks can be submitted, and only once.
  if (checkin || !in_game_ || pCount != kPlaying) return;
  CallMusic(false);
  StartSequence("RunCheckin", RunCheckin());
}

ve::Seq Cocktail::RunCheckin() {
  ShowPlayStatus(2);
  checkin = true;
  co_await ve::Wait(0.5);
  // The first player is borrowed for solos, which replaces its clip; the next round sets all three
  // clips again.
  ve::AudioSource* solo = mPlayers[0];
  for (int i = 0; i < static_cast<int>(_OpIDs.size()); ++i) {
    if (_CheckSign) {
      if (i < static_cast<int>(pForCheck.size())) _CheckSign->anchoredPosition = pForCheck[i];
      _CheckSign->gameObject().SetActive(true);
    }
    const bool picked = i < static_cast<int>(_Picked.size()) && _Picked[i];
    if (aCorrectSong(i, correctPicks)) {
      SetBack(i, 2);
      // Only picked songs score. With three picks, two right and one wrong give 2 points and cost
      // one life.
      if (picked) {
        if (i < static_cast<int>(_OCorrect.size()) && _OCorrect[i]) _OCorrect[i]->SetActive(true);
        theScore += 1;
        if (scoreText) scoreText->SetText(std::to_string(theScore));
      }
      if (solo) {
        const int k = PlayingIndexOf(_OpIDs[i]);
        solo->SetClip(k >= 0 ? clips_[k] : nullptr);
        solo->Play();
      }
      co_await ve::Wait(2);
      if (solo) solo->Stop();
    } else {
      SetBack(i, 3);
      if (picked) {
        if (i < static_cast<int>(_OWrong.size()) && _OWrong[i]) _OWrong[i]->SetActive(true);
        if (solo && soundFX.size() > 1 && soundFX[1]) solo->PlayOneShot(soundFX[1]);
        _Lives -= 1;
        CheckShowLives();
      }
      co_await ve::Wait(1);
      // The check ends at the option that takes the last life, so later options are neither shown
      // nor scored. Returning here also keeps a new round from starting.
      if (_Lives <= 0) {
        StartSequence("RunGameOver", RunGameOver());
        co_return;
      }
    }
  }
  StartSequence("MakeANewRound", MakeANewRound());
}

ve::Seq Cocktail::RunGameOver() {
  // Clearing this allows ClickPlay to start a new game.
  in_game_ = false;
  checkin = true;
  CallMusic(false);
  if (_PlayUI) _PlayUI->SetActive(false);
  co_await ve::Wait(0.5);
  ShowEndPanel(theScore);
}

}  // namespace vellora
