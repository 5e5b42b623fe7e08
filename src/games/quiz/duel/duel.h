// The two-player duel (scene "Multi"): two players share one screen, each
// with a panel of four titles. A clip plays; the first tap takes the
// question (right: a point for the tapper, wrong: a point for the other).
// The first to five points wins. Nothing is saved.
#pragma once
#include <array>
#include <functional>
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
class Canvas;
class Engine;
class GameObject;
class Image;
class RectTransform;
class Text;
}  // namespace ve

namespace vellora {

class MT_Control;

class MT_PlayUI : public ve::Component {
 public:
  MT_Control* mControl = nullptr;
  int myID = 0;
  int otID = 1;
  ve::RectTransform* _ScoreScale = nullptr;
  ve::Text* sTxt = nullptr;
  ve::Text* nextCountdown = nullptr;
  ve::GameObject* _NextAlertGroup = nullptr;
  ve::GameObject* _SongQuestion = nullptr;
  ve::GameObject* _LossTurn = nullptr;
  // What the cover over this half says: the other player was quicker, or
  // missed and so gave this player the point.
  ve::Text* _LossText = nullptr;
  static constexpr const char* kTooSlow = "Too slow!";
  static constexpr const char* kTheirMiss = "+1: they missed!";
  std::array<ve::Text*, 4> _SAnswer{};
  std::array<ve::Image*, 4> _SAns{};
  std::vector<ve::Color> _ANsColor;  // [0] neutral, [1] right, [2] wrong

  void UserAnswer(int theID);
  void ResetBackColor();
  void ChangeAnAnswerColor(bool itCorrect, int itID);
  // Writes a whole second count only when it changes (no text churn per frame).
  void ShowCountdown(int sec);

 private:
  int shown_count_ = -1;
};

class MT_Question : public ve::Component {
 public:
  MT_Control* mControl = nullptr;
  const std::vector<std::string>* libSong = nullptr;
  int crChoice = 0;
  int mCount = 0;
  std::vector<int> mArray;
  // Where clips come from; the packaged songs unless a test swaps it.
  std::function<std::shared_ptr<ve::AudioClip>(int)> clipSource;

  void CallPrepare();
  void CallCreate();
  // The list is kept and reused by the next question.
  const std::vector<std::string>& TheCreatedAnswerList(int amount, const std::vector<std::string>& tlb,
                                                       const std::string& tcr);
  std::vector<std::string> others_, answers_;  // reused per question
  // Opens the next question's clip ahead on the clip worker, outside the
  // frame that starts it.
  void Prefetch();
  // The next question's clip is open (or known missing), so CallCreate
  // starts it at once.
  bool NextReady() const;
  // The song number of the question on screen (-1 before the first).
  int currentSong() const { return current_song_; }
  // Frees a clip that has played on the clip worker.
  void Recycle(std::shared_ptr<ve::AudioClip>&& clip) { songs_.Release(std::move(clip)); }

 private:
  std::shared_ptr<ve::AudioClip> Load(int song);
  int NextSong() const;
  int current_song_ = -1;
  SongPrefetch songs_;
};

class MT_Control : public GameScreens {
 public:
  std::array<bool, 2> uReady{};
  std::array<ve::GameObject*, 2> _PNot{};
  std::array<ve::GameObject*, 2> _PReady{};
  std::array<MT_PlayUI*, 2> _UIManagers{};
  ve::RectTransform* _WNCircle = nullptr;
  ve::Canvas* cvScaler = nullptr;
  float scStep = 0;
  std::array<ve::GameObject*, 2> _Winner{};
  // The other half at the end: who lost, and the final score.
  std::array<ve::GameObject*, 2> _Loser{};
  std::array<ve::Text*, 2> _FinalScore{};
  bool countingToNextQuestion = false;
  bool canAnswer = false;
  double endOfCounter = 0;
  static constexpr float delayToNext = 3;
  std::array<int, 2> _Score{};
  static constexpr int thePointOfWinning = 5;
  int _CurrentCorrectChoice = 0;
  MT_Question* qControl = nullptr;
  std::vector<std::shared_ptr<ve::AudioClip>> sFX;  // [0] right, [1] wrong, [2] game over
  ve::AudioSource* mPlayer = nullptr;

  void Start() override;
  void Update() override;

  void ClickPreReady(int pid);
  void ClickRetry();
  void ClickQuit();
  void AnUserAnswer(int ansID, int otID, int uPick);
  void LetShowTheQuestion(const std::vector<std::string>& theOptions, int theCRR,
                          std::shared_ptr<ve::AudioClip> theMus);
  // The winner of the last duel, -1 while none.
  int winner() const { return winner_; }

 private:
  void CalcuScaleStep();
  void ResetStats();
  void CallThePregame();
  void StartQuestionSequence();
  ve::Seq CallTheNextQuestion();
  void LetCreateTheQuestion();
  void ListStringToTexts(const std::vector<std::string>& theList, const std::array<ve::Text*, 4>& theTxt);
  ve::Seq ShowAndCheckScore(int pID);
  void TheGameOver(int winONE);
  void PlaySfx(size_t i);

  int winner_ = -1;
};

void BuildDuel(ve::Engine& e);

}  // namespace vellora
