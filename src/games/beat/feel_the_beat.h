// Feel The Beat (game 11, scene "GM11"): a rhythm game on 22 songs that are
// downloaded on demand into the private data folder. The list
// (feel_the_beat_songs.h) checks the connection, shows which songs are on
// the device and downloads the others; the play (FTBPlay, FTBBuild, FTBOrb,
// FTBCatcher, FTBPad) climbs a four-lane track of pooled orbs placed from
// the song's packaged beat map and judges taps on the pads.
// The track runs on a song clock that follows what the audio output plays
// (ve::SongClock), taps are judged at their own event times, and FTBCalibrate
// finds the player's offset ("BeatOffsetMs", added to the song time).
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/audio/song_clock.h"
#include "engine/core/engine.h"
#include "engine/core/math.h"
#include "engine/scene/component.h"
#include "games/beat/feel_the_beat_songs.h"

namespace ve {
class AudioClip;
class BackgroundJob;
class AudioSource;
class CanvasGroup;
class Image;
class ParticleSystem;
class RectTransform;
class Slider;
class SpriteRenderer;
class Text;
}  // namespace ve

namespace vellora {

class AdsNetwork;
class FTBCatcher;
class FTBPlay;
class FTBSongLib;

class FTBOrb : public ve::Component {
 public:
  ve::ParticleSystem* myPFX = nullptr;
  ve::SpriteRenderer* core = nullptr;  // the bright centre, tinted with the lane colour
  float myTime = 0;     // its beat, in song seconds
  int lane = 0;
  bool passed = false;  // went by its pad untouched
  void ChangeMyColor(ve::Color theCOL);
};

class FTBBuild : public ve::Component {
 public:
  FTBPlay* plControl = nullptr;
  ve::GameObject* _OrbCTN = nullptr;
  ve::Template _OrbPRF;
  std::vector<ve::GameObject*> _Pool;
  int pAmount = 30;
  int countingPool = 0;
  float _LastNodeTime = 0;
  float _LastX = 0;
  std::vector<float> _Timing;
  std::vector<float> _XForOrb;
  std::vector<ve::Color> _CLByPosi;
  static constexpr float kSameLaneGap = 0.35f;  // closer orbs never share a lane
  ve::ObjectPool _HitPool;  // burst effects, filled by the scene

  void Start() override;
  void MakePool();
  void PrepareTheSong(const std::vector<float>& aTimes);
  void ReUseAnOrb(ve::GameObject& thatOrb);
  void FixOrb(ve::GameObject& theORB);
  // Orbs on the track now.
  int OrbsShown() const;
};

class FTBCatcher : public ve::Component {
 public:
  FTBPlay* pControl = nullptr;
  bool imThePad = true;
  ve::ObjectPool* _HitFX = nullptr;  // burst effects, shared by the catchers
  ve::GameObject* currentORB = nullptr;
  bool IHaveFriend = false;
  ve::SpriteRenderer* glow = nullptr;  // pad light, flashes on a touch
  int lane = -1;       // pads: the lane they serve
  float reach = 0.7f;  // pads: half the pad's height plus the orb's radius, in track units

  // Judges the held orb where it stands now.
  void TapOnMe();
  // A touch at host time `host_time`: judged at that moment of the song.
  void TapAt(double host_time);
  void KillTheORB(ve::GameObject& thatOBJ);
  void CallResetFriend() { IHaveFriend = false; currentORB = nullptr; }
  void OnTriggerEnter(ve::GameObject& other) override;
  void OnTriggerExit(ve::GameObject& other) override;
  void Update() override;

 private:
  float flash_ = 0;
};

// The touch surface of a pad: pointer down calls the catcher.
class FTBPad : public ve::Component {
 public:
  FTBCatcher* myCatcher = nullptr;
  // Hooks the pointer up. The scene calls it as it builds the pads (they
  // wake first when a song starts, and hooking up allocates); Awake hooks
  // up a pad made otherwise.
  void Wire();
  void Awake() override;

 private:
  bool wired_ = false;
};

// Keeps the pads and the miss catcher on their line below the camera.
class FTBRider : public ve::Component {
 public:
  ve::GameObject* cam = nullptr;
  float x = 0;
  float offsetY = -3;
  void FixedUpdate() override { Follow(); }
  void LateUpdate() override { Follow(); }
  void Follow();
};

class FTBPlay : public ve::Component {
 public:
  FTBControl* fControl = nullptr;
  FTBBuild* bControl = nullptr;
  ve::GameObject* _Loading = nullptr;
  ve::GameObject* _PlayUI = nullptr;
  ve::GameObject* _TheGUI = nullptr;
  ve::GameObject* _Over = nullptr;
  ve::CanvasGroup* _PrePlay = nullptr;
  ve::GameObject* _CAM = nullptr;
  ve::GameObject* _Gears = nullptr;
  ve::GameObject* _PlayOBJs = nullptr;
  int thePlayingSongID = -1;
  std::string theNameOfTheSong;
  std::string thePathOfSong;
  // Room made with the scene, so starting a song copies into what is there.
  static constexpr size_t kTextRoom = 256;
  static constexpr size_t kBeatRoom = 4096;  // beats in a map (the songs have a few hundred)
  ve::AudioSource* sPlayer = nullptr;
  std::vector<float> theTimingNode;
  float theDelayToStart = 3;
  float _MoveSpeed = 3;
  float _StartY = -3;
  bool wePlaying = false;
  std::vector<FTBCatcher*> _TheCatchers;
  int theSCORE = 0;
  int rowTap = 0;
  ve::Text* comboTxt = nullptr;
  ve::Text* tapQuality = nullptr;
  ve::Text* cScore = nullptr;
  ve::Text* bScore = nullptr;
  ve::Text* _OverTitle = nullptr;  // optional: the song's title on the result card
  double _EndTime = 0;  // song time at which the round ends
  ve::Slider* _ProSlide = nullptr;
  ve::GameObject* _PPSong = nullptr;
  ve::GameObject* _PPSinger = nullptr;
  ve::RectTransform* _PPLine = nullptr;

  static inline const std::string kBestKey = "FeelBeatClassic";
  // The player's audio offset in milliseconds, added to the song time (the
  // settings panel edits the same key): moves the orbs and the judgement.
  static inline const std::string kOffsetKey = "BeatOffsetMs";
  // On top of it: where the orbs are drawn against the music (found with a
  // flash on the click), how taps are judged (found with the click track),
  // and each song's own ("BeatSongOffsetMs" + song id, both).
  static inline const std::string kVisualOffsetKey = "BeatVisualOffsetMs";
  static inline const std::string kInputOffsetKey = "BeatInputOffsetMs";
  static inline const std::string kSongOffsetKey = "BeatSongOffsetMs";
  static constexpr int kMaxSongOffsetMs = 200;
  // Best accuracy per song, in tenths of a percent ("BeatBestAccuracy" + id).
  static inline const std::string kBestAccuracyKey = "BeatBestAccuracy";
  // How fast the track scrolls, in tenths of `_MoveSpeed` (10: as the scene
  // sets it). Only the picture changes: taps are judged by time as at 10.
  static inline const std::string kScrollKey = "BeatScrollSpeed";
  static constexpr int kScrollChoices[5] = {7, 10, 13, 16, 20};
  // The player's own keys for lanes 0 to 3 ("BeatLaneKey" + lane, saved as ve::key codes).
  static inline const std::string kLaneKeyKey = "BeatLaneKey";
  static constexpr int kMaxOffsetMs = 400;
  // A suggestion from a song needs this many hits and a median this far off.
  static constexpr int kOfferMinHits = 50;
  static constexpr float kOfferMinMs = 10;
  static constexpr int kHistBins = 24;        // the result's early/late plot
  static constexpr float kHistSpanMs = 240;   // each side of the beat
  static constexpr int kErrorTicks = 24;      // ticks on the in-play error bar
  // Desktop keys for lanes 0 to 3: D F J K, or the arrow keys.
  static const std::array<int32_t, 4> kLaneKeys;
  static const std::array<int32_t, 4> kLaneArrows;
  static constexpr const char* kLaneKeyNames[4] = {"D", "F", "J", "K"};

  // What the round has taught the player so far.
  struct Tally {
    int perfect = 0, good = 0, notBad = 0, miss = 0;
    int longestCombo = 0;
    std::vector<float> errorsMs;  // per hit: + late, - early
    std::vector<double> hitHost;  // per hit: host time of the tap (0: judged where the orb stood)
    void Clear();
  };

  // In-play error bar and the result's breakdown (optional, scene-set).
  ve::RectTransform* _ErrorBar = nullptr;       // ticks lie along it; centre: on the beat
  std::vector<ve::Image*> _ErrorTicks;          // pooled
  ve::Text* _Breakdown = nullptr;               // counts of each judgement
  ve::Text* _ComboLine = nullptr;               // longest combo
  ve::Text* _ErrorLine = nullptr;               // mean and spread of the hit error
  std::vector<ve::RectTransform*> _HistBars;    // kHistBins bars of the plot
  float _HistHeight = 110;                      // tallest bar
  ve::GameObject* _OffsetOffer = nullptr;       // offers the correction a song suggests
  ve::Text* _OffsetOfferText = nullptr;
  ve::GameObject* _Paused = nullptr;            // the pause cover
  ve::GameObject* _PauseButton = nullptr;
  ve::Text* _Countdown = nullptr;               // 3, 2, 1 before play goes on
  ve::Text* _AccuracyLine = nullptr;            // accuracy and grade on the result
  std::array<ve::Text*, 4> _PadKeyLabels{};     // each lane's key, under its pad
  ve::Text* _SongOffsetLine = nullptr;          // this song's own offset, on the result

  void Start() override;
  void Update() override;

  void LetsPlayThisSong(int sid, const std::string& sPath, const std::string& sName);
  void ThePreloadDone();
  void ASuccesTap(int tapScore);
  void MissATap();
  void ClickQuit();
  void ClickReplayGame();
  void ClickPause();
  // Counts 3, 2, 1 with the field still, then the music and the orbs go on
  // together; pausing or quitting meanwhile cancels it.
  void ClickResume();
  void ClickRestart();  // from the pause cover: the song again from the start
  bool countingDown() const { return counting_down_; }
  void ClickApplySuggestedOffset();
  // Moves this song's own offset by `delta_ms` (both the picture and the
  // judgement); the next play of the song uses it.
  void ClickSongOffset(int delta_ms);
  bool paused() const { return paused_; }

  // A touch or key on a lane at host time `host_time`, judged at that moment
  // of the song against the lane's nearest orb within the pad's reach.
  void TapLane(int lane, double host_time);
  // The lane a key plays, -1 for none: the player's keys, else D F J K,
  // and the arrow keys always.
  static int LaneOfKey(int32_t key);
  static int32_t BoundKey(int lane);      // the key lane `lane` answers to
  static void BindKey(int lane, int32_t key);
  static void ReadBoundKeys();            // once a round, not per press
  void ShowPadKeys();
  // Track speed in tenths of `_MoveSpeed`.
  static int SavedScroll();
  static void SaveScroll(int tenths);
  float trackSpeed() const { return _MoveSpeed * scroll_; }
  // Accuracy of a round, 0 to 1: the points its hits took of what every
  // note could give (a PERFECT on each).
  static double Accuracy(const Tally& t);
  // "S" 95 % and over, "A" 90, "B" 80, "C" 70, "D" below.
  static const char* Grade(double accuracy);
  // Scores an orb on its pad: `d` its distance to the pad line, `error_ms`
  // how late the tap was (negative: early).
  void Judge(FTBCatcher& pad, ve::GameObject& orb, float d, float error_ms);
  // Song seconds: 0 where the music starts, negative in the lead-in.
  double SongTime() const { return clock_.now(); }
  // The song time the orbs are drawn at, and the one taps are judged at.
  double PictureTime() const { return clock_.now() + visual_; }
  double InputTime() const { return clock_.now() + input_; }
  const ve::SongClock& songClock() const { return clock_; }
  const Tally& tally() const { return tally_; }
  // Offset the round suggests (ms to add to the saved one); nullopt when
  // it has too few hits or is close enough.
  std::optional<int> SuggestedOffsetMs() const;
  static int SavedOffsetMs();
  static void SaveOffsetMs(int ms);
  static int SavedVisualOffsetMs();
  static void SaveVisualOffsetMs(int ms);
  static int SavedInputOffsetMs();
  static void SaveInputOffsetMs(int ms);
  static int SavedSongOffsetMs(int sid);
  static int SavedSongOffsetMs(int sid, std::string& key);
  static void SaveSongOffsetMs(int sid, int ms);

  ve::Seq RunThePreload();
  ve::Seq ShowThePrePlay();
  void StartTheMusic();
  ve::Seq MakeGameOver();
  void saveTheBest(const std::string& theKey, int theBest);
  void AllContainerBeHided();

  // Multiplier for a run of consecutive hits.
  static int MultiplierFor(int hits);
  // The judgement for a distance to the pad line: score 5, 3 or 1.
  static int ScoreForDistance(float d);
  // Median of the errors after the first `skip`, in ms; nullopt with fewer
  // than `min_count` left or when they spread wider than `max_spread_ms`
  // (median absolute deviation, scaled to a standard deviation).
  static std::optional<float> MedianError(const std::vector<float>& errors_ms, size_t skip, size_t min_count,
                                          float max_spread_ms);
  // One number a line; a line that is not a number gives 0.
  static std::vector<float> ParseBeatMap(const std::string& text);

 private:
  void StopPlaySequences();
  void ResetTrack();
  void StartRound();
  void UpdateLanes(double t);
  void UpdateErrorBar();
  void ShowBreakdown();
  void ShowAccuracy();
  void ShowSongOffset();
  void LaneKeys();
  double start_time_ = 0;  // song time of the round start
  double tap_host_ = 0;    // host time of the tap being judged
  double visual_ = 0, input_ = 0;  // seconds on top of the clock's offset
  float scroll_ = 1;               // track speed over _MoveSpeed
  bool counting_down_ = false;
  ve::Seq CountDown();
  ve::SongClock clock_;
  bool music_started_ = false;
  bool paused_ = false;
  Tally tally_;
  // The error bar's ticks: error and host time of each, newest at tick_next_.
  std::array<float, kErrorTicks> tick_ms_{};
  std::array<double, kErrorTicks> tick_at_{};
  int tick_next_ = 0;
  int offer_ms_ = 0;
  double worst_gap_ = 0;  // song time against the output, for the dev log
  struct Opening;
  std::shared_ptr<Opening> opening_;
  std::string song_url_;  // the file address of the song that opens
  std::string key_;       // a saved value's key, built in place
  std::shared_ptr<ve::BackgroundJob> open_job_;
};

// The song list's play settings: the track's scroll speed (a button that
// steps through the choices) and the four lane keys (press "Keys", then the
// key for each lane in turn; "Keys" again keeps the rest as they were).
class FTBPlaySettings : public ve::Component {
 public:
  ve::Text* _SpeedLabel = nullptr;
  ve::Text* _KeysLabel = nullptr;

  void Start() override;
  void Update() override;
  void ClickSpeed();
  void ClickKeys();
  bool binding() const { return lane_ >= 0; }
  // "D", "7", "LEFT": how a key is shown on the button.
  static const char* KeyName(int32_t key, char (&buf)[8]);

 private:
  void ShowLabels();
  int lane_ = -1;
};

// Offset calibration, from the song list: tap along to a steady click; the
// median tap error after the first few taps suggests the input offset (how
// taps are judged), unless the taps spread too wide to trust. "Flash" plays
// the clicks with a flash drawn where the orbs would be, and a slider moves
// the picture until the two agree (the visual offset). A third slider sets
// the shared offset by hand (it moves both, as the settings panel's does).
class FTBCalibrate : public ve::Component {
 public:
  static constexpr double kPeriod = 0.6;     // 100 clicks a minute
  static constexpr double kFirstClick = 1.0;
  static constexpr int kClicks = 26;
  static constexpr size_t kWarmUp = 4;       // first taps, while the player finds the beat
  static constexpr size_t kMeasured = 12;
  static constexpr float kMaxSpreadMs = 35;  // wider than this is guessing

  FTBSongLib* lib = nullptr;
  ve::GameObject* _Container = nullptr;
  ve::Text* _Status = nullptr;
  ve::Text* _Count = nullptr;
  ve::Text* _OffsetValue = nullptr;
  ve::Slider* _OffsetSlider = nullptr;
  ve::GameObject* _UseButton = nullptr;
  ve::GameObject* _AgainButton = nullptr;
  ve::Image* _Pulse = nullptr;  // flashes on each click
  ve::Text* _PictureValue = nullptr;
  ve::Slider* _PictureSlider = nullptr;
  ve::GameObject* _FlashButton = nullptr;

  void Awake() override;
  void Update() override;
  void Open();
  void ClickStart();
  void ClickUseSuggestion();
  void ClickDone();
  void OnSlider(float v);
  void OnPictureSlider(float v);
  // Clicks and flashes without counting taps, until pressed again.
  void ClickFlash();
  bool flashing() const { return flashing_; }
  // A tap at host time `host_time`: its error against the nearest click.
  void TapAt(double host_time);

  bool running() const { return running_; }
  const std::vector<float>& errorsMs() const { return errors_; }
  std::optional<int> suggestion() const { return suggestion_; }
  // Where the clicks sound in the click track.
  static double ClickTime(int i) { return kFirstClick + i * kPeriod; }

 private:
  void Finish();
  void ShowOffset();
  void ShowFlashLabel();
  ve::AudioSource* src_ = nullptr;
  std::shared_ptr<ve::AudioClip> clicks_;
  ve::SongClock clock_;
  bool running_ = false;
  bool flashing_ = false;
  std::vector<float> errors_;
  std::optional<int> suggestion_;
};

void BuildFeelTheBeat(ve::Engine& e);

}  // namespace vellora
