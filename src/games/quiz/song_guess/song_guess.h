// Song Guess (game 5, scene "GM5"): a clip plays, the player picks its
// title among the answer buttons; a 30-second round with a streak bonus,
// ending on the shared end-of-game panel.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "core/my_utils.h"
#include "engine/core/math.h"
#include "engine/scene/component.h"
#include "games/round_control.h"

namespace ve {
class AudioClip;
class AudioSource;
class Engine;
class GameObject;
class Image;
class Text;
}  // namespace ve

namespace vellora {

class ScoreCombo;
class TimerControl;

class SongQuiz : public ve::Component {
 public:
  ve::GameObject* theControl = nullptr;  // receives "UserAnswer"
  bool wePlaying = false;
  bool imInit = false;
  bool canPick = false;
  std::vector<int> rdID;
  int qCount = 0;
  std::vector<ve::Image*> _AnsBack;
  std::vector<ve::Text*> _AnsText;
  std::vector<ve::Color> _Clr;  // [0] neutral, [1] right pick, [2] wrong pick
  ve::AudioSource* mPlayer = nullptr;
  std::string _CorrectName;
  std::vector<std::string> _OptionsText;
  std::vector<std::string> others_;  // the wrong titles, reused per question

  void Start() override;
  void Update() override;

  void MakeAQuestion();
  void UserAnswer(int pik);
  void StopClip();
  // The question is up but its clip is still being opened (a slow disk):
  // it starts as soon as it is ready.
  bool waitingForClip() const { return waiting_clip_; }
  // The song number of the question on screen (-1 before the first).
  int currentSong() const { return current_song_; }

 private:
  void LetInit();
  void TryStartClip();

  int current_song_ = -1;
  // The clip that plays; the next question's clip is opened on the clip
  // worker while this one plays, so no question's frame reads a file.
  std::shared_ptr<ve::AudioClip> current_clip_;
  SongPrefetch songs_;
  bool waiting_clip_ = false;
};

class EndGame;

class SongGame : public GameScreens {
 public:
  SongQuiz* qManager = nullptr;
  ScoreCombo* _Combo = nullptr;
  TimerControl* _Timer = nullptr;
  static constexpr float tForThisQuiz = 30;
  // No new question starts with less time left than this (seconds).
  static constexpr double kLastQuestionMinimum = 0.5;
  // Looks that follow the round (optional).
  ve::Image* timeBar = nullptr;
  ve::Color barColor{1, 1, 1, 1};
  ve::Color barLowColor{1, 0.4f, 0.4f, 1};

  SongGame();
  void Start() override;
  void Update() override;

  void ClickPlay();
  void UserAnswer(bool corrct);
  void onTimeUp();

 private:
  ve::Seq RunAnswer(bool corrct);
  ve::Seq RunGameOver();
};

void BuildSongGuess(ve::Engine& e);

}  // namespace vellora
