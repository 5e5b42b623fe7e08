// Reverse Song (game 9, scene "GM9"): the first nine seconds of a clip play
// backwards and the player picks the title; the pick slides into the result
// panel while the clip plays forwards. One wrong answer ends the game; the
// score is the number of rounds won.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "core/my_utils.h"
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

class RVControl;

class RVSongLib : public ve::Component {
 public:
  std::vector<std::string> libNames;
  RVControl* rControl = nullptr;
  std::vector<int> rdArray;
  int qCount = 0;

  void callPrepare();
  void callAQuestion(int opAmount);
  // Opens the next question's clip ahead on the clip worker, so the frame
  // that starts it reads no file.
  void Prefetch();
  // The next question's clip is open (or known missing): callAQuestion
  // starts it at once.
  bool NextReady() const;
  // The song number of the question on screen (-1 before the first).
  int currentSong() const { return current_song_; }
  int NextSong() const;
  // The clip being opened ahead for a song (tests wait for its decode).
  std::shared_ptr<ve::AudioClip> PeekClip(int song) const { return songs_.Peek(song); }

 private:
  int current_song_ = -1;
  std::vector<std::string> others_;
  std::vector<std::string> choices_;
  SongPrefetch songs_;
};

class RVControl : public GameScreens {
 public:
  RVSongLib* sLib = nullptr;
  int round = 1;
  int theCORRECT = 0;
  bool canPick = false;
  bool wtResult = false;
  ve::AudioSource* mPlayer = nullptr;
  std::vector<ve::GameObject*> answer;
  std::vector<ve::Text*> sNames;
  std::vector<ve::Color> aColor;  // [0] neutral, [1] right, [2] wrong
  ve::Text* _RoundTxt = nullptr;
  ve::Text* _ChosenTxt = nullptr;
  ve::Text* _PickedName = nullptr;
  ve::Text* _RightName = nullptr;  // after a miss: the title it was
  ve::Text* _ChosenMark = nullptr;  // a tick or a cross beside the verdict
  ve::GameObject* _ICReverse = nullptr;
  ve::GameObject* _ICNormal = nullptr;
  ve::Image* _ChosenOBJ = nullptr;
  ve::GameObject* _AnswerContainer = nullptr;
  ve::GameObject* _NextBTN = nullptr;
  // The resume card shown while paused (optional).
  ve::GameObject* _PauseUI = nullptr;

  static constexpr double kBackwardFromSec = 9;

  void Start() override;
  void Update() override;

  void PreloadComplete();
  void CallANewRound();
  // `recycle`, when given, frees the last question's clip off the frame.
  void receiveQuestion(const std::vector<std::string>& choices, int correct, std::shared_ptr<ve::AudioClip> theSong,
                       SongPrefetch* recycle = nullptr);
  void userAnswer(int pick);
  void ClickNext();
  void clickPause();
  void clickResume();
  void ClickQuit();

  bool paused() const { return paused_; }
  // The titles on the answer buttons, in button order.
  const std::vector<std::string>& choices() const { return choices_; }

 private:
  ve::Seq CRTNewRound();
  ve::Seq CRTUserAnswer(int uc);
  ve::Seq makeGameOver();
  // Starts the clip from the position and pitch already set; while paused
  // it waits for the resume instead of playing behind the pause card.
  void StartClip();

  std::vector<std::string> choices_;
  bool paused_ = false;
  bool pick_on_resume_ = false;
  bool play_on_resume_ = false;
  bool over_ = false;
};

void BuildReverseSong(ve::Engine& e);

}  // namespace vellora
