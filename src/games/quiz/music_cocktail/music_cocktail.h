// Music Cocktail (game 7, scene "GM7"): three songs play at once; the
// player picks their three titles among six and submits, then the options
// are revealed one by one. A wrong title costs a heart; the game ends on
// the shared end-of-game panel when the last heart is gone.
#pragma once
#include <array>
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
class RectTransform;
class Text;
}  // namespace ve

namespace vellora {

class Cocktail : public GameScreens {
 public:
  ve::GameObject* _STPlay = nullptr;
  ve::GameObject* _STSubmit = nullptr;
  ve::GameObject* _STCheck = nullptr;
  ve::GameObject* _QuizArea = nullptr;
  std::vector<bool> _Picked;
  int roundCount = 0;
  int pCount = 0;
  int theScore = 0;
  int _Lives = 0;
  std::vector<int> rdArray;
  std::vector<int> correctPicks;
  std::vector<std::string> theLib;
  bool checkin = false;
  std::vector<ve::Image*> _OBack;
  std::vector<ve::Text*> _OName;
  std::vector<int> _OpIDs;
  std::vector<ve::GameObject*> _OCorrect;
  std::vector<ve::GameObject*> _OWrong;
  std::vector<ve::GameObject*> _Hearts;
  ve::Text* scoreText = nullptr;
  // [0] neutral, [1] picked, [2] a playing song during the check, [3] not playing.
  std::vector<ve::Color> _CLForBack;
  std::vector<ve::Vec2> pForCheck;
  ve::RectTransform* _CheckSign = nullptr;
  std::array<ve::AudioSource*, 3> mPlayers{};
  std::vector<std::shared_ptr<ve::AudioClip>> soundFX;  // [1] the wrong-pick sound

  static constexpr float kVolume = 0.35f;

  void Start() override;
  void Update() override;

  void ClickPlay();
  void TapAnOptions(int oID);
  void ClickStatusPlay();
  void ClickSubmit();

  static bool aCorrectSong(int theID, const std::vector<int>& crCheck);

  // The three songs of the round on screen (-1 before the first).
  const std::array<int, 3>& playingSongs() const { return playing_; }
  // True from the play button until the game is over.
  bool inGame() const { return in_game_; }

 private:
  ve::Seq MakeANewRound();
  ve::Seq RunCheckin();
  ve::Seq RunGameOver();
  void ShowPlayStatus(int pro);
  void ResetMyPicks();
  void CallMusic(bool toPlay);
  void CheckShowLives();
  void SetBack(int idx, int colour);
  int PlayingIndexOf(int song) const;

  std::array<int, 3> playing_{-1, -1, -1};
  // Opened on the clip worker during the round set-up, so the frame that
  // starts the mix reads no file.
  std::array<std::shared_ptr<ve::AudioClip>, 3> clips_{};
  SongPrefetch songs_;
  std::vector<int> others_;
  bool in_game_ = false;
};

void BuildMusicCocktail(ve::Engine& e);

}  // namespace vellora
