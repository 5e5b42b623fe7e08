// Feel The Beat: the play of one song (orb pool, catchers, scoring, result
// and best score). The song list and its downloads are in feel_the_beat_songs.cpp.
#include "games/beat/feel_the_beat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "content/texts.h"
#include "core/game_settings.h"
#include "core/my_common.h"
#include "core/my_utils.h"
#include "economy/ads_network.h"
#include "engine/audio/audio.h"
#include "engine/audio/audio_clip.h"
#include "engine/core/engine.h"
#include "engine/input/input.h"
#include "engine/input/keys.h"
#include "engine/net/http.h"
#include "engine/platform/background.h"
#include "engine/platform/files.h"
#include "engine/res/remote_media.h"
#include "engine/render/particles.h"
#include "engine/render/sprite.h"
#include "engine/res/resources.h"
#include "engine/store/store.h"
#include "engine/tween/tweens.h"
#include "engine/ui/alerts.h"
#include "games/scene_kit.h"
#include "widgets/style.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphics.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_tweens.h"
#include "engine/ui/widgets.h"
#include "widgets/music_loop.h"

namespace vellora {

using ve::GameObject;

namespace {
ve::Alerts* AlertsOf(ve::Engine& e) { return e.Get<ve::Alerts>(); }
}  // namespace

// ---------------------------------------------------------------- FTBOrb

void FTBOrb::ChangeMyColor(ve::Color theCOL) {
  // KillTheORB reads this particle colour back for the burst, so a hit orb bursts in the colour it
  // was given here.
  if (myPFX) myPFX->startColor = theCOL;
  if (core) core->color = theCOL;
}

// ---------------------------------------------------------------- FTBBuild

void FTBBuild::Start() {
  _Timing.reserve(FTBPlay::kBeatRoom);  // a song's map is copied in when it starts
  MakePool();
}

// Both Start and PrepareTheSong call this, so the pool exists whichever runs first. The second
// call finds the pool filled and returns. With no prefab the pool stays empty and a song plays
// without orbs.
void FTBBuild::MakePool() {
  if (!_Pool.empty() || !_OrbPRF) return;
  _Pool.reserve(pAmount);
  _XForOrb.clear();
  for (int i = 0; i < pAmount; ++i) {
    GameObject& o = engine().Instantiate(_OrbPRF);
    o.SetName("ORB");
    o.SetParent(_OrbCTN, false);
    o.SetActive(false);
    _Pool.push_back(&o);
    // The first four passes also lay out the lanes, 1.2 apart and centred on zero: -1.8, -0.6, 0.6
    // and 1.8. The index in this list is the lane number used by the pads and keys.
    if (i < 4) _XForOrb.push_back(i * 1.2f - 1.8f);
  }
}

// Rewinds the builder to the first beat and fills the pool from the front of the map. Used for a
// first play and for a replay. The round begins inside this call, through ThePreloadDone, so the
// caller must have finished its own setup.
void FTBBuild::PrepareTheSong(const std::vector<float>& aTimes) {
  MakePool();
  _Timing = aTimes;
  // Index of the next beat to place, not of a pool object. It runs on past the pool's size as orbs
  // are used again.
  countingPool = 0;
  _LastNodeTime = 0;
  _LastX = 0;
  for (GameObject* o : _Pool) o->SetActive(false);
  // A short map places what it has; the rest of the pool waits hidden.
  for (GameObject* o : _Pool) {
    if (countingPool >= static_cast<int>(_Timing.size())) break;
    FixOrb(*o);
  }
  // Reported even when the map is empty. The round then runs to the end of the song with nothing
  // to tap.
  if (plControl) plControl->ThePreloadDone();
}

// Takes a finished orb and gives it the next beat of the map. With 10 orbs and 12 beats, the first
// two orbs released become beats 10 and 11 (counting from 0), and later ones stay hidden.
void FTBBuild::ReUseAnOrb(ve::GameObject& thatOrb) {
  thatOrb.SetActive(false);
  if (countingPool < static_cast<int>(_Timing.size())) FixOrb(thatOrb);
}

void FTBBuild::FixOrb(ve::GameObject& theORB) {
  if (countingPool >= static_cast<int>(_Timing.size()) || _XForOrb.empty()) return;
  const float t = _Timing[countingPool];
  // Fixed storage: placing runs during play and must not allocate.
  float cand[4];
  int n = 0;
  // A beat that follows the last one within kSameLaneGap may not share its lane, which leaves
  // three of the four lanes to draw from. The first beat has no predecessor and can take any of
  // them. The exact float compare below holds because _LastX is a copy of a value from this same
  // list.
  const bool close = countingPool > 0 && t - _LastNodeTime <= kSameLaneGap;
  for (float x : _XForOrb)
    if (n < 4 && !(close && x == _LastX)) cand[n++] = x;
  const int k = engine().random().Range(0, n);
  const float x = cand[k];
  const float speed = plControl ? plControl->trackSpeed() : 3;
  const float base = plControl ? plControl->_StartY : -3;
  const float delay = plControl ? plControl->theDelayToStart : 3;
  // The camera climbs by speed * (song time + delay), so at time t the orb sits exactly base away
  // from the camera's height. With speed 3, delay 3, base -3 and t = 2 the orb is at 12 while the
  // camera has reached 15, 3 above it.
  theORB.transform().localPosition = {x, base + speed * (t + delay), 0};
  if (auto* orb = theORB.GetComponent<FTBOrb>()) {
    if (!_CLByPosi.empty()) orb->ChangeMyColor(_CLByPosi[k % _CLByPosi.size()]);
    orb->myTime = t;
    orb->passed = false;
    orb->lane = 0;
    for (size_t i = 0; i < _XForOrb.size(); ++i)
      if (_XForOrb[i] == x) orb->lane = static_cast<int>(i);
  }
  // Shown after its place, time and lane are set: UpdateLanes and TapLane look at active orbs and
  // trust those fields.
  theORB.SetActive(true);
  _LastX = x;
  _LastNodeTime = t;
  ++countingPool;
}

int FTBBuild::OrbsShown() const {
  int n = 0;
  for (GameObject* o : _Pool) n += o->activeSelf() ? 1 : 0;
  return n;
}

// ---------------------------------------------------------------- FTBCatcher

// Pads hold and release orbs by the song time (FTBPlay::UpdateLanes), not
// by the physics step, so a tap between two steps finds the orb where the
// music has it. The miss catcher below them still works by contact.
void FTBCatcher::OnTriggerEnter(ve::GameObject& other) {
  // Contact matters just for the miss catcher, and for objects carrying the name MakePool gives.
  // UpdateLanes has the job of counting the miss in the tally; here the combo is cleared and the
  // orb goes back to the builder.
  if (imThePad || other.name() != "ORB" || !other.activeInHierarchy() || !pControl || !pControl->wePlaying) return;
  pControl->MissATap();
  KillTheORB(other);
}

void FTBCatcher::OnTriggerExit(ve::GameObject&) {}

// Judges the orb the pad holds by its distance on the track, where TapAt goes by the time of the
// press. UpdateLanes decides which orb is held.
void FTBCatcher::TapOnMe() {
  flash_ = 1;
  if (!IHaveFriend || !currentORB || !pControl || !pControl->wePlaying) return;
  GameObject* orb = currentORB;
  // In the track's units at the scene's speed, whatever speed the player
  // scrolls it at: the judgement keeps its timing.
  const float scale = pControl->_MoveSpeed > 0 ? pControl->trackSpeed() / pControl->_MoveSpeed : 1;
  // With a track speed of 6 against a _MoveSpeed of 3 the scale is 2, so an orb 0.6 above the pad
  // counts as 0.3 away and scores GOOD. The error is then -0.3 / 3 * 1000 = -100 ms, negative for
  // early.
  const float dy = (orb->transform().position().y - transform().position().y) / (scale > 0 ? scale : 1);
  // Above the pad line the orb has not arrived yet: the tap is early.
  const float speed = pControl->_MoveSpeed > 0 ? pControl->_MoveSpeed : 1;
  pControl->Judge(*this, *orb, std::fabs(dy), -dy / speed * 1000);
}

// The pad flashes for any press, even with no orb near or while paused. TapLane alone decides
// whether the press counts.
void FTBCatcher::TapAt(double host_time) {
  flash_ = 1;
  if (pControl) pControl->TapLane(lane, host_time);
}

// Ends an orb's life on the track, for a hit as well as a miss. The burst takes its place and
// colour from the orb first, because ReUseAnOrb may move and recolour the same object for its next
// beat at once.
void FTBCatcher::KillTheORB(ve::GameObject& thatOBJ) {
  if (_HitFX)
    if (GameObject* fx = _HitFX->Next()) {
      const ve::Vec3 p = thatOBJ.transform().position();
      fx->transform().SetPosition({p.x, p.y, 0});
      fx->SetActive(true);
      if (auto* ps = fx->GetComponent<ve::ParticleSystem>()) {
        if (auto* orb = thatOBJ.GetComponent<FTBOrb>(); orb && orb->myPFX) ps->startColor = orb->myPFX->startColor;
        ps->Play();
      }
    }
  if (pControl && pControl->bControl) pControl->bControl->ReUseAnOrb(thatOBJ);
  else thatOBJ.SetActive(false);
}

void FTBCatcher::Update() {
  if (!glow) return;
  // The flash drops by 5 a second, so a tap's glow fades from 0.85 alpha to the resting 0.25 in
  // 0.2 seconds.
  flash_ = std::max(0.0f, flash_ - engine().time().deltaTime() * 5);
  glow->color.a = 0.25f + 0.6f * flash_;
}

void FTBPad::Awake() { Wire(); }

// Sets up the press handler once; wired_ turns later calls into no-ops. The handler holds a Ref
// and checks it on each press instead of keeping a bare pointer to the pad.
void FTBPad::Wire() {
  if (wired_) return;
  wired_ = true;
  auto* ph = gameObject().GetComponent<ve::PointerHandler>();
  if (!ph) ph = &gameObject().AddComponent<ve::PointerHandler>();
  ve::Ref<FTBPad> self(this);
  ph->onDown = [self](const ve::PointerEvent& ev) {
    // Passes the time of the press itself, not the frame's, so a slow frame does not make the tap
    // look late.
    if (FTBPad* p = self.Get(); p && p->myCatcher) p->myCatcher->TapAt(ev.time_sec);
  };
}

// Keeps the object at a fixed height from the climbing camera, in its own column x.
void FTBRider::Follow() {
  if (!cam) return;
  const ve::Vec3 c = cam->transform().position();
  transform().localPosition = {x, c.y + offsetY, 0};
}

// ---------------------------------------------------------------- FTBPlay

// A song's clip opened off the frame: its MP3 scan reads the whole file.
// Its beat map is read and parsed with it.
struct FTBPlay::Opening {
  // These fields are shared with the background job without a lock. RunThePreload touches them
  // only when the job is done, and Open touches them only while the job runs. Keep to that
  // turn-taking when adding a field.
  std::vector<uint8_t> bytes;
  std::string name, why;
  std::shared_ptr<ve::AudioClip> clip;
  const ve::Resources* res = nullptr;
  int song = -1;
  std::vector<float> map;
  void Open() {
    clip = ve::AudioClip::LoadStreaming(std::move(bytes), name, &why);
    bytes = {};
    std::string text;
    // The map is skipped when the clip failed to open, since no round will follow. A missing map
    // reads as empty text and gives no beats.
    if (clip && res) text = res->LoadText("Beats/ftb" + std::to_string(song) + "time").value_or("");
    map = ParseBeatMap(text);
  }
};

// Makes the round's storage ahead of time: the strings and lists filled later reuse the room
// reserved here. The one background job is also made here and posted again for each song.
void FTBPlay::Start() {
  sPlayer = gameObject().GetComponent<ve::AudioSource>();
  if (!sPlayer) sPlayer = &SongSource(gameObject().AddComponent<ve::AudioSource>());
  opening_ = std::make_shared<Opening>();
  opening_->name.reserve(256);
  opening_->why.reserve(256);
  theNameOfTheSong.reserve(kTextRoom);
  thePathOfSong.reserve(kTextRoom);
  song_url_.reserve(kTextRoom + 8);
  key_.reserve(64);
  theTimingNode.reserve(kBeatRoom);
  tally_.errorsMs.reserve(kBeatRoom + 8);
  tally_.hitHost.reserve(kBeatRoom + 8);
  if (_OverTitle) _OverTitle->text.reserve(kTextRoom);
  if (_PPSong)
    if (auto* t = _PPSong->GetComponentInChildren<ve::Text>(true)) t->text.reserve(kTextRoom);
  Opening* o = opening_.get();
  // The job holds its own share of the Opening, so the data stays alive while it runs even if this
  // component is gone by then.
  open_job_ = std::make_shared<ve::BackgroundJob>([keep = opening_, o] { o->Open(); });
  // The play field's bodies and pads are made now, with the scene, not in
  // the frame the first song starts.
  for (GameObject* f : {_PlayOBJs, _Gears})
    if (f && !f->activeSelf()) {
      f->SetActive(true);
      f->SetActive(false);
    }
}

const std::array<int32_t, 4> FTBPlay::kLaneKeys = {ve::key::D, ve::key::F, ve::key::J, ve::key::K};
const std::array<int32_t, 4> FTBPlay::kLaneArrows = {ve::key::Left, ve::key::Down, ve::key::Up, ve::key::Right};

// Clearing a vector keeps its capacity, which Judge relies on when it checks for room before
// adding a hit.
void FTBPlay::Tally::Clear() {
  perfect = good = notBad = miss = longestCombo = 0;
  errorsMs.clear();
  hitHost.clear();
}

// The distance is in track units at _MoveSpeed, so the time windows depend on that speed. At a
// speed of 3 the 0.2 limit is about 67 ms and the 0.4 limit about 133 ms.
int FTBPlay::ScoreForDistance(float d) {
  if (d <= 0.2f) return 5;
  if (d <= 0.4f) return 3;
  return 1;
}

// Gives the middle of the tap errors after the first skip ones, or nothing when fewer than
// min_count remain or they scatter more than max_spread_ms. At least one value is required
// whatever min_count says, so the median below has something to pick.
std::optional<float> FTBPlay::MedianError(const std::vector<float>& errors_ms, size_t skip, size_t min_count,
                                          float max_spread_ms) {
  if (errors_ms.size() < skip + std::max<size_t>(min_count, 1)) return std::nullopt;
  std::vector<float> v(errors_ms.begin() + static_cast<std::ptrdiff_t>(skip), errors_ms.end());
  auto median = [](std::vector<float>& a) {
    const size_t n = a.size();
    // After this the values before the middle are no greater than it, so for an even count the
    // lower middle is the largest of that front part. For 10, 40, 20, 30 hi is 30, lo is 20 and
    // the median is 25.
    std::nth_element(a.begin(), a.begin() + n / 2, a.end());
    const float hi = a[n / 2];
    if (n % 2) return hi;
    const float lo = *std::max_element(a.begin(), a.begin() + n / 2);
    return (lo + hi) / 2;
  };
  const float m = median(v);
  // Turns the values into distances from the median, so the same function gives the MAD. Errors
  // 20, 22, 24 and 200 have median 23 and distances 3, 1, 1 and 177, whose median is 2: the stray
  // 200 leaves the spread near 3 ms.
  for (float& x : v) x = std::fabs(x - m);
  // 1.4826 x MAD estimates the standard deviation, untouched by a few stray taps.
  if (1.4826f * median(v) > max_spread_ms) return std::nullopt;
  return m;
}

// Clamped on reading as well as on saving, so a stored value outside the range cannot shift the
// clock beyond the limit.
int FTBPlay::SavedOffsetMs() {
  return std::clamp(MyUtils::GetSaveInt(kOffsetKey, 0), -kMaxOffsetMs, kMaxOffsetMs);
}

void FTBPlay::SaveOffsetMs(int ms) { MyUtils::UpdateSaveInt(kOffsetKey, std::clamp(ms, -kMaxOffsetMs, kMaxOffsetMs)); }

int FTBPlay::SavedVisualOffsetMs() {
  return std::clamp(MyUtils::GetSaveInt(kVisualOffsetKey, 0), -kMaxOffsetMs, kMaxOffsetMs);
}
void FTBPlay::SaveVisualOffsetMs(int ms) {
  MyUtils::UpdateSaveInt(kVisualOffsetKey, std::clamp(ms, -kMaxOffsetMs, kMaxOffsetMs));
}
int FTBPlay::SavedInputOffsetMs() {
  return std::clamp(MyUtils::GetSaveInt(kInputOffsetKey, 0), -kMaxOffsetMs, kMaxOffsetMs);
}
void FTBPlay::SaveInputOffsetMs(int ms) {
  MyUtils::UpdateSaveInt(kInputOffsetKey, std::clamp(ms, -kMaxOffsetMs, kMaxOffsetMs));
}
int FTBPlay::SavedSongOffsetMs(int sid) {
  std::string key;
  return SavedSongOffsetMs(sid, key);
}
int FTBPlay::SavedSongOffsetMs(int sid, std::string& key) {
  // A negative id means no song is chosen; it reads as no offset, and saving for it is ignored.
  if (sid < 0) return 0;
  // Built in the caller's storage: a round's start allocates nothing.
  char n[16];
  std::snprintf(n, sizeof n, "%d", sid);
  key.assign(kSongOffsetKey).append(n);
  return std::clamp(MyUtils::GetSaveInt(key, 0), -kMaxSongOffsetMs, kMaxSongOffsetMs);
}
void FTBPlay::SaveSongOffsetMs(int sid, int ms) {
  if (sid < 0) return;
  MyUtils::UpdateSaveInt(kSongOffsetKey + std::to_string(sid), std::clamp(ms, -kMaxSongOffsetMs, kMaxSongOffsetMs));
}

// A change to add to the input offset, not a new offset. Taps with a median 30 ms late give -30,
// if that is over the offer's threshold. The huge spread limit lets any scatter through, so the
// count and the size of the median decide.
std::optional<int> FTBPlay::SuggestedOffsetMs() const {
  if (static_cast<int>(tally_.errorsMs.size()) < kOfferMinHits) return std::nullopt;
  const auto m = MedianError(tally_.errorsMs, 0, kOfferMinHits, 1e9f);
  if (!m || std::fabs(*m) <= kOfferMinMs) return std::nullopt;
  // Taps late by m: the song time must run m behind the output.
  return -static_cast<int>(std::lround(*m));
}

// The count includes the hit being scored, since ASuccesTap raises it first. The 6th hit in a row
// is the first to pay double, the 12th triple, the 25th four times and the 50th five times.
int FTBPlay::MultiplierFor(int hits) {
  if (hits <= 5) return 1;
  if (hits <= 11) return 2;
  if (hits <= 24) return 3;
  if (hits <= 49) return 4;
  return 5;
}

void FTBPlay::AllContainerBeHided() {
  for (GameObject* c : {_PlayUI, _Loading, _TheGUI, _Over, _PlayOBJs, _Paused}) Show(c, false);
}

// The names must match those given to StartSequence, or an old sequence would go on acting on the
// next round. A stopped CountDown does not reach its own last lines, so its flag and label are put
// back here.
void FTBPlay::StopPlaySequences() {
  for (const char* n : {"RunThePreload", "ShowThePrePlay", "MakeGameOver", "CountDown"}) StopSequence(n);
  counting_down_ = false;
  if (_Countdown) _Countdown->gameObject().SetActive(false);
}

// Puts the camera where the lead-in begins: at song time -theDelayToStart its height works out to
// zero, visual offset aside.
void FTBPlay::ResetTrack() {
  if (_CAM) _CAM->transform().localPosition = {0, 0, -20};
  for (FTBCatcher* c : _TheCatchers)
    if (c) c->CallResetFriend();
}

// Drops whatever round or sequence was running and starts loading another song. wePlaying stays
// false until StartRound, so Update does nothing while the song loads.
void FTBPlay::LetsPlayThisSong(int sid, const std::string& sPath, const std::string& sName) {
  StopPlaySequences();
  wePlaying = false;
  thePlayingSongID = sid;
  theNameOfTheSong = sName;
  thePathOfSong = sPath;
  theSCORE = 0;
  rowTap = 0;
  // The setting is kept in tenths: the default 10 means a scroll of 1.0.
  scroll_ = SavedScroll() / 10.0f;
  ReadBoundKeys();
  ShowPadKeys();
  ResetTrack();
  AllContainerBeHided();
  StartSequence("RunThePreload", RunThePreload());
}

ve::Seq FTBPlay::RunThePreload() {
  Show(_PlayUI, true);
  Show(_Loading, true);
  // Gives the loading cover a frame to appear before the loading begins.
  co_await ve::EndOfFrame();

  // Read off the frame: the request streams the file in, the clip decodes as it plays.
  ve::HttpRequest req;
  if (ve::Net* net = engine().Get<ve::Net>())
    req = net->GetBytes(song_url_.assign(thePathOfSong.rfind('/', 0) == 0 ? "file://" : "file:///").append(thePathOfSong));
  co_await req;
  std::string why;
  std::shared_ptr<ve::AudioClip> clip;
  if (!req.Succeeded()) {
    why = req.Url() + ": " + req.Error();
  } else if (open_job_) {
    // A round left while its song opened: that opening finishes first.
    while (!open_job_->IsDone()) co_await ve::NextFrame();
    // An earlier opening whose round was left may still hold its clip; it goes before the next
    // song is loaded.
    opening_->clip.reset();
    opening_->bytes = req.TakeBytes();
    opening_->name.assign(req.Url());
    opening_->why.clear();
    opening_->res = engine().Get<ve::Resources>();
    opening_->song = thePlayingSongID;
    // Posted after all its inputs are in place. From here until IsDone the Opening belongs to the
    // job.
    ve::Post(open_job_);
    while (!open_job_->IsDone()) co_await ve::NextFrame();
    clip = std::move(opening_->clip);
    why.assign(opening_->why);
  } else {
    clip = ve::ClipFromRequest(req, &why);
  }
  // A failed read, a clip that will not open and a clip without frames all end here, with the
  // cause in why when there is one.
  if (!clip || clip->frames() <= 0) {
    // A damaged file is no song: remove it so the list offers the download again.
    engine().log().Warn("beat song cannot be played: " + thePathOfSong + (why.empty() ? "" : " (" + why + ")"));
    ve::fs::Delete(thePathOfSong);
    if (fControl && fControl->_TheLIB) fControl->_TheLIB->ForgetSong(thePlayingSongID);
    Show(_Loading, false);
    Show(_PlayUI, false);
    // The alert may be answered much later, so its callback holds a Ref and checks it before use.
    ve::Ref<FTBPlay> self(this);
    if (ve::Alerts* alerts = AlertsOf(engine()))
      alerts->Show("Error", "This song file is damaged. Please download it again.", {"OK"}, [self](int) {
        if (FTBPlay* p = self.Get(); p && p->fControl) p->fControl->ClickShowCollection();
      });
    else if (fControl)
      fControl->ClickShowCollection();
    co_return;
  }
  if (sPlayer) sPlayer->SetClip(clip);
  if (open_job_) {
    theTimingNode.assign(opening_->map.begin(), opening_->map.end());
  } else {
    std::string map;
    if (auto* res = engine().Get<ve::Resources>())
      map = res->LoadText("Beats/ftb" + std::to_string(thePlayingSongID) + "time").value_or("");
    theTimingNode = ParseBeatMap(map);
  }
  // PrepareTheSong calls ThePreloadDone itself. Calling it here as well would start the round
  // twice.
  if (bControl) bControl->PrepareTheSong(theTimingNode);
  else ThePreloadDone();
}

// Brings up the play screen with a clean score and starts the round. Replays arrive here without
// passing through LetsPlayThisSong, which is why score and combo are reset again.
void FTBPlay::ThePreloadDone() {
  theSCORE = 0;
  rowTap = 0;
  if (tapQuality) tapQuality->SetText("");
  if (comboTxt) comboTxt->SetText("");
  if (_ProSlide) _ProSlide->SetValue(0, false);
  Show(_Loading, false);
  Show(_TheGUI, true);
  Show(_Gears, true);
  Show(_PlayOBJs, true);
  Show(_Paused, false);
  // The title cover plays for about 1.7 seconds while the round's clock already runs, so it lies
  // over the lead-in.
  StartSequence("ShowThePrePlay", ShowThePrePlay());
  StartRound();
}

// Resets everything that belongs to one round. Offsets are read from the save here and held for
// the round, so a change made later counts from the next start or replay.
void FTBPlay::StartRound() {
  // The song clock drives the round: the lead-in runs it from
  // -theDelayToStart on the host clock, then the music's output leads it.
  const double len = sPlayer && sPlayer->clip() ? sPlayer->clip()->LengthSeconds() : 0;
  clock_.Start(-theDelayToStart, engine().time().hostTime());
  // Saved offsets are in milliseconds, the clock in seconds. This sum moves the song time itself,
  // while visual_ moves just the drawing and input_ just the judging.
  clock_.SetOffset((SavedOffsetMs() + SavedSongOffsetMs(thePlayingSongID, key_)) / 1000.0);
  visual_ = SavedVisualOffsetMs() / 1000.0;
  input_ = SavedInputOffsetMs() / 1000.0;
  music_started_ = false;
  paused_ = false;
  tally_.Clear();
  tally_.errorsMs.reserve(theTimingNode.size() + 8);  // no allocation during play
  tally_.hitHost.reserve(tally_.errorsMs.capacity());
  // A time this far back makes each tick older than the 2.5 second fade, so no tick from the last
  // round shows.
  tick_at_.fill(-1e9);
  tick_next_ = 0;
  offer_ms_ = 0;
  worst_gap_ = 0;
  start_time_ = -theDelayToStart;
  // The round goes on one second past the music. Without a clip the length is 0 and it ends at
  // song time 1.
  _EndTime = len + 1;
  wePlaying = true;
  UpdateErrorBar();
}

void FTBPlay::StartTheMusic() {
  // Set before the check below, so a round without a clip does not try again each frame.
  music_started_ = true;
  if (!sPlayer || !sPlayer->clip()) return;
  // Start it as far in as the song time already is, plus what the output
  // will hold before it is heard, so the first note lands on its beat.
  const ve::Audio* audio = engine().Get<ve::Audio>();
  const double lead = audio ? audio->outputLatency() : 0;
  sPlayer->Stop();
  // The offset is taken out because the file position follows the real song time. With a latency
  // of 0.1 s, a start that comes at -0.08 plays from 0.02, the point due when the sound is heard.
  sPlayer->PlayAt(std::max(0.0, clock_.now() - clock_.offset() + lead));
}

// Drives the round: clock, music start, end of song, taps, camera, then misses. The order matters,
// since each step uses the song time settled before it. While paused just the clock, the camera
// and the clearing of orbs that went by still run.
void FTBPlay::Update() {
  if (!wePlaying) return;
  // Looking away pauses before the clock moves or any orb is counted: a
  // window drag or a call must not cost a miss. Only the player resumes.
  if (const ve::Input* in = engine().Get<ve::Input>(); in && in->FocusLost()) ClickPause();
  clock_.Update(engine().time().hostTime(), sPlayer ? sPlayer->Heard() : std::nullopt);
  const double t = clock_.now();
  // The orbs are drawn at the picture's time, taps and misses go by the input's.
  const double drawn = t + visual_, judged = t + input_;
  if (paused_) {
    // The orbs still follow the last of the music the output plays out.
    if (_CAM) _CAM->transform().localPosition = {0, static_cast<float>(trackSpeed() * (drawn + theDelayToStart)), -20};
    // What went by while the game was not in front of the player (the
    // output's tail, or a frame the window held up before its focus loss
    // arrived) could not be tapped: it leaves before the miss catcher can
    // count it or break the combo.
    if (bControl)
      for (GameObject* o : bControl->_Pool) {
        auto* orb = o->activeSelf() ? o->GetComponent<FTBOrb>() : nullptr;
        if (!orb || orb->passed || orb->lane < 0 || orb->lane >= 4) continue;
        FTBCatcher* pad = orb->lane < static_cast<int>(_TheCatchers.size()) ? _TheCatchers[orb->lane] : nullptr;
        // The pad's reach is a distance; divided by _MoveSpeed it becomes seconds, 0.7 / 3 being
        // about 0.23. ReUseAnOrb is called directly, with no MissATap and no tally.
        if (judged > orb->myTime + (pad ? pad->reach : 0.7f) / _MoveSpeed) bControl->ReUseAnOrb(*o);
      }
    return;
  }
  if (!music_started_) {
    const ve::Audio* audio = engine().Get<ve::Audio>();
    // Starts the music early by the output's latency: with 0.1 s it starts once the time without
    // offset reaches -0.1.
    if (t - clock_.offset() >= -(audio ? audio->outputLatency() : 0)) StartTheMusic();
  }
  if (t >= _EndTime) {
    wePlaying = false;
    StartSequence("MakeGameOver", MakeGameOver());
    return;
  }
  // Taps are judged before UpdateLanes marks overdue orbs as missed. In a long frame a press made
  // in time would otherwise find its orb already passed.
  LaneKeys();
  if (_CAM) _CAM->transform().localPosition = {0, static_cast<float>(trackSpeed() * (drawn + theDelayToStart)), -20};
  UpdateLanes(judged);
  // Measured for the development log. The first second is left out, and so are moments when the
  // clock has no finite output time to compare with.
  if (t > 1 && std::isfinite(clock_.audioNow())) worst_gap_ = std::max(worst_gap_, std::fabs(t - clock_.audioNow()));
  if (_ProSlide) {
    const double span = _EndTime - start_time_;
    _ProSlide->SetValue(static_cast<float>(span > 0 ? std::clamp((t - start_time_) / span, 0.0, 1.0) : 1), false);
  }
  UpdateErrorBar();
}

void FTBPlay::LaneKeys() {
  ve::Input* in = engine().Get<ve::Input>();
  if (!in) return;
  // Each press on its own, in the order they came: a long frame can hold
  // two presses of one lane, each judged at its own moment.
  for (int i = 0; i < in->KeyPressCount(); ++i) {
    const ve::Input::KeyPress& p = in->GetKeyPress(i);
    const int lane = LaneOfKey(p.key);
    if (lane < 0) continue;
    FTBCatcher* pad = lane < static_cast<int>(_TheCatchers.size()) ? _TheCatchers[lane] : nullptr;
    if (pad) pad->TapAt(p.time);
    else TapLane(lane, p.time);
  }
}

namespace {
// The keys in force, shared by the static functions below. ReadBoundKeys fills them from the save
// and BindKey changes both.
std::array<int32_t, 4> g_bound = {ve::key::D, ve::key::F, ve::key::J, ve::key::K};
}  // namespace

// The arrow keys work beside the chosen keys, whatever those are. Returns -1 for a key that plays
// no lane.
int FTBPlay::LaneOfKey(int32_t key) {
  for (int lane = 0; lane < 4; ++lane)
    if (key == g_bound[lane] || key == kLaneArrows[lane]) return lane;
  return -1;
}

int32_t FTBPlay::BoundKey(int lane) { return lane >= 0 && lane < 4 ? g_bound[lane] : 0; }

void FTBPlay::ReadBoundKeys() {
  for (int lane = 0; lane < 4; ++lane) {
    const int k = MyUtils::GetSaveInt(kLaneKeyKey + std::to_string(lane), kLaneKeys[lane]);
    // A stored value of zero or less is no key and falls back to the lane's default.
    g_bound[lane] = k > 0 ? k : kLaneKeys[lane];
  }
}

void FTBPlay::ShowPadKeys() {
  char buf[8];
  for (int lane = 0; lane < 4; ++lane)
    if (_PadKeyLabels[lane]) _PadKeyLabels[lane]->text.assign(FTBPlaySettings::KeyName(g_bound[lane], buf));
}

// Two lanes must not share a key, so this is a swap. With D, F, J, K, binding J to lane 0 gives J,
// F, D, K. The swap comes before lane's own entry is overwritten because it needs the old key.
void FTBPlay::BindKey(int lane, int32_t key) {
  if (lane < 0 || lane >= 4 || key <= 0) return;
  // A key moves to its new lane; the lane it left takes the moved one's old key.
  for (int other = 0; other < 4; ++other)
    if (other != lane && g_bound[other] == key) {
      g_bound[other] = g_bound[lane];
      MyUtils::UpdateSaveInt(kLaneKeyKey + std::to_string(other), g_bound[other]);
    }
  g_bound[lane] = key;
  MyUtils::UpdateSaveInt(kLaneKeyKey + std::to_string(lane), key);
}

int FTBPlay::SavedScroll() {
  const int v = MyUtils::GetSaveInt(kScrollKey, 10);
  // A saved value that is not among the choices reads as the default 10; SaveScroll likewise
  // ignores one.
  for (int c : kScrollChoices)
    if (c == v) return v;
  return 10;
}

void FTBPlay::SaveScroll(int tenths) {
  for (int c : kScrollChoices)
    if (c == tenths) MyUtils::UpdateSaveInt(kScrollKey, tenths);
}

// Points earned out of 5 per note, without the combo multiplier. 10 PERFECT, 5 GOOD and 5 misses
// give (50 + 15) / 100 = 0.65. With no notes judged it is 0 rather than a division by zero.
double FTBPlay::Accuracy(const Tally& t) {
  const int notes = t.perfect + t.good + t.notBad + t.miss;
  if (notes <= 0) return 0;
  return (5.0 * t.perfect + 3.0 * t.good + 1.0 * t.notBad) / (5.0 * notes);
}

const char* FTBPlay::Grade(double a) {
  if (a >= 0.95) return "S";
  if (a >= 0.90) return "A";
  if (a >= 0.80) return "B";
  if (a >= 0.70) return "C";
  return "D";
}

// Finds the orb each pad holds at song time t and counts the orbs that have gone by. Here t
// already includes the input offset, the same time base TapLane uses, so a press and a miss are
// measured alike.
void FTBPlay::UpdateLanes(double t) {
  if (!bControl) return;
  GameObject* held[4] = {nullptr, nullptr, nullptr, nullptr};
  float held_t[4] = {0, 0, 0, 0};
  for (GameObject* o : bControl->_Pool) {
    if (!o->activeSelf()) continue;
    auto* orb = o->GetComponent<FTBOrb>();
    if (!orb || orb->passed || orb->lane < 0 || orb->lane >= 4) continue;
    FTBCatcher* pad = orb->lane < static_cast<int>(_TheCatchers.size()) ? _TheCatchers[orb->lane] : nullptr;
    const double reach = (pad ? pad->reach : 0.7f) / _MoveSpeed;
    if (t > orb->myTime + reach) {
      // Left its pad untouched; the miss catcher below recycles it.
      orb->passed = true;
      // The passed flag set above makes this count once per orb: the orb stays active until the
      // catcher takes it, but later frames skip it.
      ++tally_.miss;
      MissATap();
      continue;
    }
    // Of the orbs in reach the earliest is held. The times must be compared because recycled orbs
    // carry later beats and the pool is not in beat order.
    if (std::fabs(orb->myTime - t) <= reach && (!held[orb->lane] || orb->myTime < held_t[orb->lane])) {
      held[orb->lane] = o;
      held_t[orb->lane] = orb->myTime;
    }
  }
  for (int lane = 0; lane < 4 && lane < static_cast<int>(_TheCatchers.size()); ++lane) {
    FTBCatcher* pad = _TheCatchers[lane];
    // Just the pads hold orbs; a catcher not marked as a pad is left alone.
    if (!pad || !pad->imThePad) continue;
    pad->currentORB = held[lane];
    pad->IHaveFriend = held[lane] != nullptr;
  }
}

// Judges a press by the song time at which it was made, searching the pool afresh instead of using
// currentORB, which dates from the last frame.
void FTBPlay::TapLane(int lane, double host_time) {
  if (!wePlaying || paused_ || !bControl || lane < 0 || lane >= 4) return;
  FTBCatcher* pad = lane < static_cast<int>(_TheCatchers.size()) ? _TheCatchers[lane] : nullptr;
  if (!pad) return;
  const double t = clock_.At(host_time) + input_;
  const double reach = pad->reach / _MoveSpeed;
  GameObject* best = nullptr;
  float best_t = 0;
  for (GameObject* o : bControl->_Pool) {
    if (!o->activeSelf()) continue;
    auto* orb = o->GetComponent<FTBOrb>();
    if (!orb || orb->passed || orb->lane != lane || std::fabs(orb->myTime - t) > reach) continue;
    // The earliest orb in reach wins, not the nearest. With orbs at 10.00 and 10.20, a tap at
    // 10.15 takes the first as 150 ms late, provided the reach is that wide.
    if (!best || orb->myTime < best_t) {
      best = o;
      best_t = orb->myTime;
    }
  }
  if (!best) return;  // an empty pad: no penalty
  const double gap = t - best_t;
  // Handed to Judge through a member and cleared afterwards, so a hit judged through TapOnMe
  // records 0 as its host time.
  tap_host_ = host_time;
  Judge(*pad, *best, static_cast<float>(std::fabs(gap) * _MoveSpeed), static_cast<float>(gap * 1000));
  tap_host_ = 0;
}

// Scores a hit from its distance d and signed error, early being negative, and records it for the
// result screen. The pad lets go of the orb first, since KillTheORB at the end may turn the same
// object into a later beat.
void FTBPlay::Judge(FTBCatcher& pad, GameObject& orb, float d, float error_ms) {
  if (pad.currentORB == &orb) {
    pad.currentORB = nullptr;
    pad.IHaveFriend = false;
  }
  const int score = ScoreForDistance(d);
  const char* quality = score == 5 ? "PERFECT" : score == 3 ? "GOOD" : "NOT BAD";
  if (tapQuality) tapQuality->SetText(quality);
  (score == 5 ? tally_.perfect : score == 3 ? tally_.good : tally_.notBad)++;
  // A hit beyond the reserved room is scored but left out of the lists, which keeps play free of
  // allocation. Both lists grow together, so equal indexes mean the same hit.
  if (tally_.errorsMs.size() < tally_.errorsMs.capacity()) {
    tally_.errorsMs.push_back(error_ms);
    tally_.hitHost.push_back(tap_host_);
  }
  tick_ms_[tick_next_] = error_ms;
  // Each tick in its judgement's colour, so a cluster reads at a glance.
  if (tick_next_ < static_cast<int>(_ErrorTicks.size())) {
    const ve::Color c = score == 5 ? style::kTeal : score == 3 ? style::kGold : style::kPink;
    ve::Color& tc = _ErrorTicks[tick_next_]->color;
    tc = c.WithAlpha(tc.a);
  }
  tick_at_[tick_next_] = engine().time().hostTime();
  // The ticks form a ring: once all are used, the next hit overwrites the oldest.
  tick_next_ = (tick_next_ + 1) % kErrorTicks;
  ASuccesTap(score);
  // Comes after ASuccesTap, which has just counted this hit in rowTap.
  tally_.longestCombo = std::max(tally_.longestCombo, rowTap);
  pad.KillTheORB(orb);
}

// Fades and places the marks of recent hits. The centre is a perfect tap, left is early and right
// is late; errors beyond the span stick to the ends.
void FTBPlay::UpdateErrorBar() {
  if (!_ErrorBar) return;
  const float half = _ErrorBar->sizeDelta.x / 2;
  const float span_ms = 700.0f / _MoveSpeed;  // the pad's reach each side
  const double now = engine().time().hostTime();
  for (int i = 0; i < static_cast<int>(_ErrorTicks.size()) && i < kErrorTicks; ++i) {
    ve::Image* tick = _ErrorTicks[i];
    const double age = now - tick_at_[i];
    // A linear fade over 2.5 seconds: at one second old a is 0.6, and the tick's alpha is 0.57.
    const float a = age < 0 || age > 2.5 ? 0.0f : static_cast<float>(1 - age / 2.5);
    tick->color.a = 0.95f * a;
    if (a > 0)
      if (auto* rt = tick->gameObject().GetComponent<ve::RectTransform>())
        rt->anchoredPosition.x = std::clamp(tick_ms_[i] / span_ms, -1.0f, 1.0f) * half;
  }
}

// Update calls this on each frame without focus, so a call while already paused must change
// nothing. During the count paused_ is still true, and stopping the sequence is enough to stay
// paused.
void FTBPlay::ClickPause() {
  if (counting_down_) {
    // Paused again during the count: back to the cover, the music still held.
    StopSequence("CountDown");
    counting_down_ = false;
    if (_Countdown) _Countdown->gameObject().SetActive(false);
    Show(_Paused, true);
    return;
  }
  if (!wePlaying || paused_) return;
  paused_ = true;
  clock_.Pause();
  if (sPlayer) sPlayer->Pause();
  Show(_Paused, true);
}

// The count flag keeps a second click from starting another count. Without a countdown label play
// goes on at once.
void FTBPlay::ClickResume() {
  if (!paused_ || counting_down_) return;
  Show(_Paused, false);
  if (!_Countdown) {
    paused_ = false;
    if (sPlayer) sPlayer->UnPause();
    clock_.Resume(engine().time().hostTime());
    return;
  }
  counting_down_ = true;
  StartSequence("CountDown", CountDown());
}

ve::Seq FTBPlay::CountDown() {
  // The field stands still through the count; the music and the clock go
  // on together at its end, the orbs moving when the music is heard.
  ve::GameObject& label = _Countdown->gameObject();
  // paused_ stays true for the 1.5 seconds of the count, so Update keeps to its paused branch and
  // TapLane ignores presses.
  label.SetActive(true);
  static constexpr const char* kCount[3] = {"3", "2", "1"};
  for (const char* n : kCount) {
    _Countdown->text.assign(n);
    co_await ve::Wait(0.5f);
  }
  label.SetActive(false);
  counting_down_ = false;
  paused_ = false;
  if (sPlayer) sPlayer->UnPause();
  clock_.Resume(engine().time().hostTime());
}

void FTBPlay::ClickApplySuggestedOffset() {
  if (offer_ms_ == 0) return;
  // The round's taps measure how they are judged: the input offset moves.
  SaveInputOffsetMs(SavedInputOffsetMs() + offer_ms_);
  // Clearing the offer makes a second click do nothing, where it would otherwise add the same
  // change again. The text reads the offset back from the save, so it shows the clamped value.
  offer_ms_ = 0;
  if (_OffsetOfferText)
    _OffsetOfferText->SetText("Input offset saved: " + std::to_string(SavedInputOffsetMs()) + " ms");
  if (_OffsetOffer)
    if (GameObject* b = _OffsetOffer->FindChild("BtnApplyOffset")) b->SetActive(false);
}

void FTBPlay::ShowBreakdown() {
  const Tally& t = tally_;
  char line[160];
  std::snprintf(line, sizeof line, "PERFECT %d   GOOD %d   NOT BAD %d   MISS %d", t.perfect, t.good, t.notBad, t.miss);
  if (_Breakdown) _Breakdown->SetText(line);
  if (_ComboLine) _ComboLine->SetText("LONGEST COMBO " + std::to_string(t.longestCombo));
  const size_t n = t.errorsMs.size();
  double mean = 0, var = 0;
  for (float e : t.errorsMs) mean += e;
  if (n) mean /= static_cast<double>(n);
  for (float e : t.errorsMs) var += (e - mean) * (e - mean);
  // The sample variance, over n - 1. A single hit equals its own mean, so its spread is already 0
  // and the division is skipped.
  if (n > 1) var /= static_cast<double>(n - 1);
  if (n) std::snprintf(line, sizeof line, "HIT ERROR  mean %+.0f ms   spread %.0f ms", mean, std::sqrt(var));
  else std::snprintf(line, sizeof line, "HIT ERROR  no hits");
  if (_ErrorLine) _ErrorLine->SetText(line);
  // The plot: hits per bin from early (left) to late (right).
  int bins[kHistBins] = {};
  // With a span of 100 ms and 20 bins, each bin is 10 ms wide: an error of -95 falls in bin 0 and
  // +3 in bin 10. Errors outside the span are counted in the end bins.
  const float width = 2 * kHistSpanMs / kHistBins;
  for (float e : t.errorsMs)
    bins[std::clamp(static_cast<int>(std::floor((e + kHistSpanMs) / width)), 0, kHistBins - 1)]++;
  // At least 1, so a round without hits does not divide by zero. Bars are scaled to the fullest
  // bin, and a bin with any hit is at least 3 high so it can be seen.
  const int top = std::max(1, *std::max_element(std::begin(bins), std::end(bins)));
  for (int i = 0; i < kHistBins && i < static_cast<int>(_HistBars.size()); ++i)
    _HistBars[i]->sizeDelta.y = bins[i] ? std::max(3.0f, _HistHeight * bins[i] / top) : 0.0f;
  const auto offer = SuggestedOffsetMs();
  // Kept for ClickApplySuggestedOffset, where 0 stands for no offer.
  offer_ms_ = offer.value_or(0);
  Show(_OffsetOffer, offer.has_value());
  if (offer && _OffsetOfferText) {
    const float m = MedianError(t.errorsMs, 0, 1, 1e9f).value_or(0);
    std::snprintf(line, sizeof line, "Your taps were %.0f ms %s. Offset %+d ms?", std::fabs(m), m > 0 ? "late" : "early",
                  *offer);
    _OffsetOfferText->SetText(line);
  }
  // The button is hidden once an offer is applied, so a new offer has to bring it back.
  if (offer && _OffsetOffer)
    if (GameObject* b = _OffsetOffer->FindChild("BtnApplyOffset")) b->SetActive(true);
}

ve::Seq FTBPlay::ShowThePrePlay() {
  ve::Tweens* tw = engine().Get<ve::Tweens>();
  auto* song_rt = _PPSong ? _PPSong->GetComponent<ve::RectTransform>() : nullptr;
  auto* singer_rt = _PPSinger ? _PPSinger->GetComponent<ve::RectTransform>() : nullptr;
  // The starting sizes, places and alpha are set again because an earlier run left them at the end
  // of their tweens.
  if (_PPLine) _PPLine->sizeDelta = {160, _PPLine->sizeDelta.y};
  if (_PPSong)
    if (auto* t = _PPSong->GetComponentInChildren<ve::Text>(true)) t->text.assign(theNameOfTheSong);
  if (song_rt) song_rt->anchoredPosition = {0, -30};
  if (singer_rt) singer_rt->anchoredPosition = {0, 30};
  if (_PrePlay) {
    _PrePlay->alpha = 1;
    _PrePlay->gameObject().SetActive(true);
  }
  if (tw && _PPLine) ve::Resize(*tw, *_PPLine, {240, 1}, 1.5f);
  co_await ve::Wait(0.4f);
  if (tw && song_rt) ve::AnchoredMove(*tw, *song_rt, {0, 0}, 0.8f);
  if (tw && singer_rt) ve::AnchoredMove(*tw, *singer_rt, {0, 0}, 0.8f);
  co_await ve::Wait(0.8f);
  if (tw && _PrePlay) ve::Fade(*tw, *_PrePlay, 0, 0.5f);
  co_await ve::Wait(0.5f);
  if (_PrePlay) _PrePlay->gameObject().SetActive(false);
}

// The hit is counted before the multiplier is looked up, so a PERFECT that is the 6th in a row
// adds 5 * 2 = 10.
void FTBPlay::ASuccesTap(int tapScore) {
  ++rowTap;
  const int m = MultiplierFor(rowTap);
  if (comboTxt) comboTxt->SetText(std::to_string(m) + "x");
  theSCORE += tapScore * m;
}

// Breaks the combo and shows it; the tally is left to the caller.
void FTBPlay::MissATap() {
  rowTap = 0;
  if (comboTxt) comboTxt->SetText("");
  if (tapQuality) tapQuality->SetText("MISS");
}

// Stops the music, then fills the result screen before showing it. The old best is read and shown
// first, and saveTheBest replaces those labels when it is beaten. An equal score counts as an
// ordinary one, and a score of zero is not stored.
ve::Seq FTBPlay::MakeGameOver() {
  if (engine().log().DevEnabled()) {
    char line[128];
    std::snprintf(line, sizeof line, "beat: song clock within %.2f ms of the output, device rate %.4f",
                  worst_gap_ * 1000, clock_.speed());
    engine().log().Dev(line);
  }
  Show(_TheGUI, false);
  Show(_Gears, false);
  if (sPlayer) sPlayer->Stop();
  co_await ve::Wait(0.6f);
  if (fControl)
    if (AdsNetwork* ads = fControl->_ADS.Get()) ads->callShowAd(0.4f);
  if (_OverTitle) _OverTitle->text.assign(theNameOfTheSong);
  ShowBreakdown();
  ShowAccuracy();
  ShowSongOffset();
  Show(_Over, true);
  const std::string key = kBestKey + std::to_string(thePlayingSongID);
  ve::Store* store = engine().Get<ve::Store>();
  if (cScore) cScore->SetText("");
  if (store && store->HasKey(key)) {
    const int best = MyUtils::GetSaveInt(key, 0);
    if (bScore) bScore->SetText("BEST SCORE: " + std::to_string(best));
    if (theSCORE > 0 && best < theSCORE) saveTheBest(key, theSCORE);
    else if (theSCORE > 0) { if (cScore) cScore->SetText("SCORE: " + std::to_string(theSCORE)); }
    else if (cScore) cScore->SetText("NO SCORE");
  } else {
    if (bScore) bScore->SetText("");
    if (theSCORE > 0) saveTheBest(key, theSCORE);
    else if (cScore) cScore->SetText("NO SCORE");
  }
}

void FTBPlay::ClickSongOffset(int delta_ms) {
  if (thePlayingSongID < 0) return;
  // The change is added to the saved value and clamped there. The round just played keeps its
  // offset; the next start reads the new one.
  SaveSongOffsetMs(thePlayingSongID, SavedSongOffsetMs(thePlayingSongID, key_) + delta_ms);
  ShowSongOffset();
}

void FTBPlay::ShowSongOffset() {
  if (!_SongOffsetLine) return;
  char line[48];
  std::snprintf(line, sizeof line, "THIS SONG %+d ms", SavedSongOffsetMs(thePlayingSongID, key_));
  _SongOffsetLine->text.assign(line);
}

void FTBPlay::ShowAccuracy() {
  const double acc = Accuracy(tally_);
  char line[64];
  std::snprintf(line, sizeof line, "ACCURACY %.1f%%   GRADE %s", acc * 100, Grade(acc));
  if (_AccuracyLine) _AccuracyLine->text.assign(line);
  // The best accuracy of a scoring round is kept beside the best score.
  if (theSCORE <= 0 || thePlayingSongID < 0) return;
  char n[16];
  std::snprintf(n, sizeof n, "%d", thePlayingSongID);
  key_.assign(kBestAccuracyKey).append(n);
  // Stored as whole thousandths, so 0.9347 becomes 935. A missing entry reads as -1 below, which
  // lets the first scoring round store its value.
  const int permille = static_cast<int>(std::lround(acc * 1000));
  if (MyUtils::GetSaveInt(key_, -1) < permille) MyUtils::UpdateSaveInt(key_, permille);
}

// Writes without comparing; the caller has already made sure the score is a new best.
void FTBPlay::saveTheBest(const std::string& theKey, int theBest) {
  if (cScore) cScore->SetText("BEST SCORE: : " + std::to_string(theBest));
  if (bScore) bScore->SetText("");
  MyUtils::UpdateSaveInt(theKey, theBest);
}

// Leaves the round at any stage, also while the song is loading. A background opening under way is
// not cut short; the next RunThePreload waits for it.
void FTBPlay::ClickQuit() {
  wePlaying = false;
  paused_ = false;
  StopPlaySequences();
  if (sPlayer) sPlayer->Stop();
  AllContainerBeHided();
  if (fControl) fControl->ClickShowCollection();
}

// Plays the loaded clip and beat map again without reading them anew.
void FTBPlay::ClickReplayGame() {
  // A replay starts from the bottom of the track with every orb placed
  // again, as a first play does.
  StopPlaySequences();
  wePlaying = false;
  paused_ = false;
  if (sPlayer) sPlayer->Stop();
  AllContainerBeHided();
  Show(_PlayUI, true);
  // Settled before the orbs are placed, since FixOrb sets their heights from the track speed and
  // the camera must climb at the same one.
  scroll_ = SavedScroll() / 10.0f;
  ReadBoundKeys();
  ResetTrack();
  if (bControl) bControl->PrepareTheSong(theTimingNode);
  else ThePreloadDone();
}

void FTBPlay::ClickRestart() {
  // With no round running or paused there is nothing to restart, so a stray click does not begin a
  // round from the result screen.
  if (!wePlaying && !paused_) return;
  StopSequence("CountDown");
  counting_down_ = false;
  if (_Countdown) _Countdown->gameObject().SetActive(false);
  ClickReplayGame();
}

}  // namespace vellora
