// Wheel Of Song (game 8, scene "GM8"): each round the prize wheel picks a
// number of seconds, the clip plays that long and the player names it among
// five titles. A right answer brings the next round, the first wrong one
// ends the game; the score is the rounds won.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "core/my_utils.h"
#include "engine/scene/component.h"
#include "games/round_control.h"

namespace ve {
class AudioClip;
class AudioSource;
class Engine;
class GameObject;
class PrizeWheel;
class Text;
}  // namespace ve

namespace vellora {

class WHLib;

class WHControl : public GameScreens {
 public:
  ve::GameObject* _Wheel = nullptr;
  WHLib* sLib = nullptr;
  ve::Text* txtRound = nullptr;
  int roundCount = 0;
  // The wheel control inside _Wheel; locked from its stop until the next round.
  ve::PrizeWheel* wheel = nullptr;
  // Shows "Right!" or "Wrong!" during the pause after a pick (optional).
  ve::Text* txtVerdict = nullptr;
  // The line under the wheel: how to spin, then the seconds won (optional).
  ve::Text* txtWheelHint = nullptr;

  void Start() override;
  void Update() override;

  // The wheel has stopped on a slice worth sc seconds.
  void resOfSpin(int sc);
  // Answers the question on screen as right or wrong, as a pick would.
  void userAnswerSong(bool crr);
  // Starts the answer processing of a pick (called by WHLib).
  void StartAnswer(bool crt);

  // Waiting for a wheel result: the wheel is shown and takes a spin.
  bool awaitingSpin() const { return awaiting_spin_; }

 private:
  void ResetStats();
  void aNewRound();
  ve::Seq passTheWheelRes(float scd);
  ve::Seq procesAnswer(bool crt);

  bool awaiting_spin_ = false;
  bool over_ = false;
};

class WHLib : public ve::Component {
 public:
  std::vector<std::string> libNames;
  std::vector<int> rdArray;
  int qCount = 0;
  int correctChoice = 0;
  std::vector<ve::Text*> answerTXT;  // five
  ve::Text* txtPrepListen = nullptr;
  ve::Text* countdown = nullptr;
  std::vector<std::shared_ptr<ve::AudioClip>> soundFX;  // [0] right, [1] wrong
  ve::GameObject* _Listenning = nullptr;
  ve::GameObject* _Answers = nullptr;
  ve::GameObject* _PLButton = nullptr;
  WHControl* wControl = nullptr;
  float playTime = 0;
  // Game-clock reading; kept in double so a long session keeps its milliseconds.
  double endTimePlay = 0;
  bool mPlaying = false;
  // A pick is accepted only while the answers are up, once.
  bool canPick = false;

  void Update() override;

  void callSetUp();
  void callPrepNext();
  void callShowListen(float seconds);
  void callToPlay();
  void userPick(int up);
  // The answer path shared by a pick and WHControl::userAnswerSong; `picked`
  // is the button tapped (-1: none known). A miss keeps the answers up with
  // the right one marked while the verdict shows.
  void Answer(bool right, int picked = -1);
  // The right title of the current question.
  std::string currentTitle() const;

  // The song number of the current question (-1 before the first).
  int currentSong() const { return current_song_; }
  // The five titles on the buttons, in button order.
  const std::vector<std::string>& answers() const { return answers_; }
  // The play button is up and waits for a tap.
  bool readyToPlay() const { return ready_to_play_; }
  ve::AudioSource* player() const { return player_; }

 private:
  ve::Seq stopTheMusic(float delay);
  // Sets the round's clip on the player once it is open.
  void TrySetClip();
  void ShowCountdown(double left_sec);
  void MarkButtons(int right, int picked);

  ve::AudioSource* player_ = nullptr;
  int current_song_ = -1;
  bool ready_to_play_ = false;
  std::vector<std::string> answers_;
  std::vector<std::string> others_;  // scratch for the wrong titles, reused
  // The clip of the round; the next round's opens on the clip worker while
  // this one is played, so no round start reads a file inside its frame.
  std::shared_ptr<ve::AudioClip> current_clip_;
  SongPrefetch songs_;
  bool waiting_clip_ = false;
  char shown_[16] = {};
};

void BuildWheelOfSong(ve::Engine& e);

}  // namespace vellora
