// Feel The Beat against the sound it plays: a bot that taps when each note
// leaves the (simulated) sound card, on a device clock that drifts, through
// hitches, pauses and frame rates; taps judged at their own timestamps; the
// lane keys; what the result teaches and the offset it offers.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "beat_fixture.h"
#include "games/scene_kit.h"
#include "engine/audio/audio.h"
#include "engine/audio/audio_clip.h"
#include "engine/input/input.h"
#include "engine/input/keys.h"
#include "engine/store/store.h"
#include "engine/ui/graphics.h"
#include "engine/ui/rect_transform.h"
#include "widgets/style.h"

namespace beat_test {
namespace {

using vellora::FTBBuild;
using vellora::FTBOrb;
using Audio = ve::Audio;

class BeatSync : public Beat {
 protected:
  void Start(int id, Audio::SimulatedOutput out = {1.0, 1024, 512}) {
    PutSong(id);
    Open();
    build = app->engine().FindComponent<FTBBuild>(true);
    audio = app->engine().Get<ve::Audio>();
    ASSERT_TRUE(build && audio);
    audio->SetSimulatedOutput(out);
    rate = out.rate;
    lib->PickASong(id);
    ASSERT_TRUE(Until([&] { return play->wePlaying; })) << "the song never started";
    // The virtual clock runs far ahead of real time: let the decoder finish
    // so the music never waits for it.
    const auto& clip = play->sPlayer->clip();
    clip->WaitDecoded();  // however long a loaded machine takes; no real-time cap
    ASSERT_TRUE(clip->IsFullyDecoded());
    next_beat = 0;
  }

  // Host time at which the note of song time `t` leaves the output, from the
  // output's own position; nullopt before the music is on it.
  std::optional<double> LeaveTime(double t) {
    const auto h = play->sPlayer->Heard();
    if (!h || !h->playing) return std::nullopt;
    return h->stamp + (t - h->sec) / (h->rate * rate);
  }
  int LaneOfBeat(size_t i) {
    const float t = play->theTimingNode[i];
    for (ve::GameObject* o : build->_Pool)
      if (o->activeSelf())
        if (auto* orb = o->GetComponent<FTBOrb>(); orb && orb->myTime == t && !orb->passed) return orb->lane;
    return -1;
  }

  // One frame of `dt` (a hitch when long), with the bot's taps queued at
  // the moments their notes leave the output inside it. `bias` moves every
  // tap (positive: late). Keys instead of touches when `keys`.
  void BotFrame(double dt, double bias = 0, bool keys = false) {
    const double end = app->hostTime() + dt;
    int touch = 0;
    while (next_beat < play->theTimingNode.size()) {
      const auto leave = LeaveTime(play->theTimingNode[next_beat]);
      if (!leave || *leave + bias > end) break;
      const int lane = LaneOfBeat(next_beat);
      const double at = std::max(*leave + bias, app->hostTime() + 1e-6);
      if (lane >= 0) {
        if (keys) app->app().input().InjectKey(FTBPlay::BoundKey(lane), true, at);
        else app->PressAt(*app->ScreenCenter("Pad" + std::to_string(lane)), at, touch++);
        taps.push_back({play->theTimingNode[next_beat], at});
      }
      ++next_beat;
    }
    if (dt > app->frameSeconds() * 1.5) app->Hitch(dt);
    else app->Frames(1);
    if (keys)
      for (int lane = 0; lane < 4; ++lane) app->app().input().InjectKey(FTBPlay::BoundKey(lane), false);
  }

  // Plays on with the bot until song time `until` (or the song's end);
  // returns the worst gap between the song clock and the sound heard once
  // the song is `settled` seconds in.
  double PlayOnInSync(double until, double settled) {
    double worst = 0;
    while (play->wePlaying && play->SongTime() < until) {
      BotFrame(app->frameSeconds());
      if (const auto h = play->sPlayer->Heard(); h && h->playing && play->SongTime() > settled)
        worst = std::max(worst, std::fabs(play->SongTime() - (h->sec + (app->hostTime() - h->stamp) * h->rate)));
    }
    return worst;
  }

  struct Tap {
    double beat, at;
  };
  FTBBuild* build = nullptr;
  ve::Audio* audio = nullptr;
  double rate = 1;
  size_t next_beat = 0;
  std::vector<Tap> taps;
};

// The whole song with the device clock 0.5 % fast for the first half, 0.5 %
// slow for the second, and one 300 ms hitch: every tap on the output's own
// timing is PERFECT, judged within a couple of milliseconds, and the orbs
// meet the pad line when their note leaves the output. Summed frame times
// (the clock this game had) would have judged the same taps far off.
TEST_F(BeatSync, BotOnTheOutputScoresOnlyPerfectThroughDriftAndAHitch) {
  ASSERT_NO_FATAL_FAILURE(Start(5, {1.005, 1024, 512}));
  const size_t n = play->theTimingNode.size();
  const double len = play->sPlayer->clip()->LengthSeconds();
  double summed = -play->theDelayToStart;  // what summing frame deltas gives
  double worst_summed = 0;
  double worst_sync = 0;
  bool slowed = false, hitched = false;
  size_t judged = 0;
  while (play->wePlaying) {
    const double t = play->SongTime();
    if (!slowed && t > len / 2) {
      audio->SetSimulatedRate(0.995);
      rate = 0.995;
      slowed = true;
    }
    double dt = app->frameSeconds();
    if (!hitched && t > len / 3) {
      dt = 0.3;
      hitched = true;
    }
    const size_t before = play->tally().errorsMs.size();
    const size_t first_tap = taps.size();
    BotFrame(dt);
    summed += dt;
    // The frame that handles a tap is where the old clock judged it.
    for (size_t k = first_tap; k < taps.size(); ++k) worst_summed = std::max(worst_summed, std::fabs(summed - taps[k].beat));
    judged += play->tally().errorsMs.size() - before;
    // The orbs against the music: the song time now, from the frame's host
    // time, against where the output is.
    if (t > 1 && play->wePlaying)
      if (const auto h = play->sPlayer->Heard(); h && h->playing) {
        const double out_now = h->sec + (app->hostTime() - h->stamp) * h->rate * rate;
        worst_sync = std::max(worst_sync, std::fabs(play->SongTime() - out_now));
      }
  }
  ASSERT_TRUE(slowed && hitched);
  EXPECT_EQ(judged, n);
  EXPECT_EQ(play->tally().perfect, static_cast<int>(n));
  EXPECT_EQ(play->tally().miss, 0);
  float worst = 0;
  for (float e : play->tally().errorsMs) worst = std::max(worst, std::fabs(e));
  std::printf("[ figures  ] song 5: %zu taps, worst judge error %.3f ms, worst sync %.3f ms, summed frames %.0f ms off\n",
              n, worst, worst_sync * 1000, worst_summed * 1000);
  EXPECT_LT(worst, 2.0f);
  EXPECT_LT(worst_sync, 0.002);
  EXPECT_GT(worst_summed, 0.2 / 3) << "summed frame times would not have stayed on PERFECT";
  app->Advance(0.7);
  EXPECT_EQ(app->Text("Breakdown"), "PERFECT " + std::to_string(n) + "   GOOD 0   NOT BAD 0   MISS 0");
  EXPECT_EQ(app->Text("LongestCombo"), "LONGEST COMBO " + std::to_string(n));
}

// The sound card itself stalls for 300 ms (its callback starved): the
// music stops, so the orbs wait for it, never stepping back, and the bot
// stays on PERFECT once it plays again.
TEST_F(BeatSync, OrbsWaitForAStalledOutput) {
  ASSERT_NO_FATAL_FAILURE(Start(7, {1.0, 1024, 512}));
  while (play->SongTime() < 5) BotFrame(app->frameSeconds());
  audio->StallOutput(0.3);
  const double stalled_at = app->hostTime();
  double last = play->SongTime(), worst_sync = 0;
  while (play->wePlaying && play->SongTime() < 12) {
    BotFrame(app->frameSeconds());
    EXPECT_GE(play->SongTime(), last);
    last = play->SongTime();
    if (app->hostTime() < stalled_at + 0.3) EXPECT_LT(play->SongTime(), 5 + 0.06) << "held with the music";
    if (app->hostTime() > stalled_at + 1.0)
      if (const auto h = play->sPlayer->Heard(); h && h->playing)
        worst_sync = std::max(worst_sync, std::fabs(play->SongTime() - (h->sec + (app->hostTime() - h->stamp) * h->rate)));
  }
  EXPECT_LT(worst_sync, 0.002);
  EXPECT_EQ(play->tally().miss, 0);
  EXPECT_EQ(play->tally().perfect, static_cast<int>(play->tally().errorsMs.size()));
}

// Taps 50 and 100 ms off the note, at 120 and at 24 frames a second: each
// is judged by its own timestamp, never by the frame that reads it.
TEST_F(BeatSync, EarlyAndLateTapsJudgedByTheirTimestamps) {
  struct Case {
    double fps;
    double off;  // seconds, + late
    const char* quality;
  };
  const Case cases[] = {{120, -0.05, "PERFECT"}, {120, 0.05, "PERFECT"}, {24, -0.05, "PERFECT"}, {24, 0.05, "PERFECT"},
                        {24, -0.1, "GOOD"},      {120, 0.1, "GOOD"},     {24, 0.2, "NOT BAD"}};
  ASSERT_NO_FATAL_FAILURE(Start(3));
  // Past the lead-in, on the music.
  while (play->SongTime() < 0.5) app->Frames(1);
  next_beat = static_cast<size_t>(std::lower_bound(play->theTimingNode.begin(), play->theTimingNode.end(),
                                                   static_cast<float>(play->SongTime() + 0.5)) -
                                  play->theTimingNode.begin());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.fps) + " fps, " + std::to_string(c.off));
    app->SetFrameSeconds(1 / c.fps);
    // Skip a beat so the last case's orb is gone, then tap the next one off.
    ++next_beat;
    const size_t target = next_beat;
    const size_t before = play->tally().errorsMs.size();
    const FTBPlay::Tally was = play->tally();
    while (play->wePlaying && next_beat == target) BotFrame(app->frameSeconds(), c.off);
    for (int i = 0; i < 3; ++i) app->Frames(1);
    next_beat = target + 1;
    ASSERT_EQ(play->tally().errorsMs.size(), before + 1);
    EXPECT_NEAR(play->tally().errorsMs.back(), c.off * 1000, 1.5);
    const FTBPlay::Tally& now = play->tally();
    const char* got = now.perfect > was.perfect ? "PERFECT" : now.good > was.good ? "GOOD" : "NOT BAD";
    EXPECT_STREQ(got, c.quality);
    // The hit-error bar's newest tick: on the side of the error, in the
    // judgement's colour.
    const ve::Image* tick = nullptr;
    for (const ve::Image* t : play->_ErrorTicks)
      if (!tick || t->color.a > tick->color.a) tick = t;
    ASSERT_TRUE(tick && tick->color.a > 0.5f);
    const float x = tick->gameObject().GetComponent<ve::RectTransform>()->anchoredPosition.x;
    EXPECT_EQ(x > 0, c.off > 0) << x;
    const ve::Color want = std::string(c.quality) == "PERFECT" ? vellora::style::kTeal
                           : std::string(c.quality) == "GOOD"  ? vellora::style::kGold
                                                               : vellora::style::kPink;
    EXPECT_EQ(tick->color.WithAlpha(1), want.WithAlpha(1));
  }
}

// The hit-error bar reads under the pads' key letters, clear of the lanes
// the orbs come down, and inside the screen.
TEST_F(BeatSync, HitErrorBarSitsUnderTheKeyLetters) {
  ASSERT_NO_FATAL_FAILURE(Start(3));
  app->app().ui().LayoutAll();
  auto rect = [&](ve::GameObject* o) { return o->GetComponent<ve::RectTransform>()->ScreenRect(); };
  ve::GameObject* bar_obj = app->Find("ErrorBar");
  ASSERT_TRUE(bar_obj);
  const ve::Rect bar = rect(bar_obj);
  for (int lane = 0; lane < 4; ++lane) {
    ve::GameObject* key = app->Find("Pad" + std::to_string(lane))->FindChild(vellora::scene_kit::kKeysHint);
    ASSERT_TRUE(key);
    const ve::Rect k = rect(key);
    EXPECT_GE(bar.y, k.y + k.h) << "below the key letter of lane " << lane;
  }
  EXPECT_LE(bar.y + bar.h, 1280);
}

// D F J K and the arrow keys hit lanes 0 to 3, each only its own; the pads
// show their keys.
TEST_F(BeatSync, LaneKeysHitTheirLanes) {
  ASSERT_NO_FATAL_FAILURE(Start(8));
  for (int lane = 0; lane < 4; ++lane) EXPECT_EQ(app->Text("Pad" + std::to_string(lane)), FTBPlay::kLaneKeyNames[lane]);
  const int32_t arrows[4] = {ve::key::Left, ve::key::Down, ve::key::Up, ve::key::Right};
  for (int round = 0; round < 2; ++round)
    for (int lane = 0; lane < 4; ++lane) {
      SCOPED_TRACE("lane " + std::to_string(lane) + (round ? " arrows" : " letters"));
      // The next orb of this lane, a little ahead.
      FTBOrb* next = nullptr;
      for (ve::GameObject* o : build->_Pool)
        if (auto* orb = o->GetComponent<FTBOrb>(); o->activeSelf() && orb->lane == lane && !orb->passed &&
                                                     orb->myTime > play->SongTime() + 0.3 &&
                                                     (!next || orb->myTime < next->myTime))
          next = orb;
      ASSERT_TRUE(next);
      const float beat = next->myTime;
      // Every other lane's key on the beat first: nothing of this lane moves.
      while (play->SongTime() < beat - 0.02) app->Frames(1);
      for (int other = 0; other < 4; ++other) {
        bool busy = false;  // an orb of that lane near the beat would take the press
        for (ve::GameObject* o : build->_Pool)
          if (auto* orb = o->GetComponent<FTBOrb>(); o->activeSelf() && orb->lane == other && !orb->passed &&
                                                       std::fabs(orb->myTime - beat) < 0.3)
            busy = true;
        if (other != lane && !busy) app->PressKey(round ? arrows[other] : FTBPlay::kLaneKeys[other]);
      }
      EXPECT_TRUE(next->gameObject().activeSelf() && next->myTime == beat) << "another lane's key took it";
      const int hits = play->tally().perfect + play->tally().good + play->tally().notBad;
      while (play->SongTime() < beat - app->frameSeconds()) app->Frames(1);
      const auto leave = LeaveTime(beat);
      ASSERT_TRUE(leave);
      app->PressKeyAt(round ? arrows[lane] : FTBPlay::kLaneKeys[lane], std::max(*leave, app->hostTime() + 1e-6));
      EXPECT_EQ(play->tally().perfect + play->tally().good + play->tally().notBad, hits + 1);
      EXPECT_EQ(app->Text("tapQuality"), "PERFECT");
      EXPECT_FALSE(next->myTime == beat && next->gameObject().activeSelf()) << "the orb was taken off the track";
    }
}

// Pause holds the orbs, the song time and the music together; resume goes
// on from there and the bot stays on PERFECT. Also while the lead-in runs.
TEST_F(BeatSync, PauseAndResumeKeepTheOrbsOnTheMusic) {
  ASSERT_NO_FATAL_FAILURE(Start(6, {1.0, 2048, 512}));
  // In the lead-in: nothing moves while paused, the music waits.
  app->Advance(1.0);
  ASSERT_TRUE(app->Tap("Pause"));
  EXPECT_TRUE(app->Shown("_Paused"));
  const double lead = play->SongTime();
  const float cam = play->_CAM->transform().localPosition.y;
  app->Advance(2.5);
  EXPECT_EQ(play->SongTime(), lead);
  EXPECT_EQ(play->_CAM->transform().localPosition.y, cam);
  EXPECT_FALSE(play->sPlayer->isPlaying());
  ASSERT_TRUE(app->Tap("Resume"));
  EXPECT_FALSE(app->Shown("_Paused"));
  // Into the song, then pause mid-song.
  while (play->SongTime() < 4) BotFrame(app->frameSeconds());
  ASSERT_TRUE(app->Tap("Pause"));
  app->Advance(0.2);  // the output drains
  const double held = play->SongTime();
  const double heard = play->sPlayer->Heard()->sec;
  app->Advance(3.0);
  EXPECT_EQ(play->SongTime(), held);
  EXPECT_NEAR(play->sPlayer->Heard()->sec, heard, 1e-9) << "the music holds too";
  EXPECT_NEAR(held, heard, 0.002) << "paused where the music stopped";
  // Taps on a paused game do nothing.
  const size_t hits = play->tally().errorsMs.size();
  app->PressKey(ve::key::D);
  EXPECT_EQ(play->tally().errorsMs.size(), hits);
  ASSERT_TRUE(app->Tap("Resume"));
  EXPECT_LT(PlayOnInSync(play->SongTime() + 6, held + 0.5), 0.002);
  EXPECT_EQ(play->tally().miss, 0);
  EXPECT_EQ(play->tally().perfect, static_cast<int>(play->tally().errorsMs.size()));
  EXPECT_GT(play->tally().perfect, 5);
}

// Escape in a song pauses it rather than throwing the run away; Escape on
// the pause screen resumes, and the song goes on with the combo kept.
TEST_F(BeatSync, EscapePausesASongAndResumesIt) {
  ASSERT_NO_FATAL_FAILURE(Start(6));
  while (play->SongTime() < 5) BotFrame(app->frameSeconds());
  const int combo = play->rowTap;
  ASSERT_GT(combo, 0);
  app->PressKey(ve::key::Escape);
  EXPECT_TRUE(play->wePlaying);
  EXPECT_TRUE(play->paused());
  EXPECT_TRUE(app->Shown("_Paused"));
  app->Advance(1.0);
  app->PressKey(ve::key::Escape);
  // 3, 2, 1 with the field still, then the music and the orbs together.
  EXPECT_FALSE(app->Shown("_Paused"));
  EXPECT_TRUE(app->Shown("Countdown"));
  EXPECT_EQ(app->Text("Countdown"), "3");
  EXPECT_TRUE(play->paused());
  const double held = play->SongTime();
  app->Advance(1.2);
  EXPECT_EQ(app->Text("Countdown"), "1");
  EXPECT_EQ(play->SongTime(), held) << "nothing moves during the count";
  EXPECT_FALSE(play->sPlayer->Heard() && play->sPlayer->Heard()->playing) << "nor the music";
  app->Advance(0.4);
  EXPECT_FALSE(play->paused());
  EXPECT_FALSE(app->Shown("Countdown"));
  const double from = play->SongTime();
  while (play->wePlaying && play->SongTime() < from + 4) BotFrame(app->frameSeconds());
  EXPECT_EQ(play->tally().miss, 0);
  EXPECT_GT(play->rowTap, combo);
  EXPECT_EQ(app->engine().activeSceneName(), "GM11");
}

// The offsets, each on its own: the picture one moves where the orbs are
// drawn and nothing of the judgement; the input one moves how taps are
// judged and nothing of the picture; the song's and the shared one move both.
TEST_F(BeatSync, PictureInputAndSongOffsetsMoveOnlyWhatTheyOwn) {
  struct Case {
    int shared, visual, input, song;
  };
  for (const Case c : {Case{0, 40, 0, 0}, Case{0, 0, -30, 0}, Case{0, 0, 0, 25}, Case{-20, 15, 10, 0}}) {
    SCOPED_TRACE(testing::Message() << c.shared << " " << c.visual << " " << c.input << " " << c.song);
    SetUp();
    app->store().SetInt("BeatOffsetMs", c.shared);
    app->store().SetInt("BeatVisualOffsetMs", c.visual);
    app->store().SetInt("BeatInputOffsetMs", c.input);
    app->store().SetInt("BeatSongOffsetMs6", c.song);
    ASSERT_NO_FATAL_FAILURE(Start(6));
    while (play->wePlaying && play->SongTime() < 14) BotFrame(app->frameSeconds());
    // The picture: orbs drawn at the song time plus the picture's offset.
    EXPECT_NEAR((play->PictureTime() - play->SongTime()) * 1000, c.visual, 1e-6);
    EXPECT_NEAR((play->InputTime() - play->SongTime()) * 1000, c.input, 1e-6);
    // A bot on the sound: its taps come out off by what moves the judgement
    // (the shared, the song's and the input's offsets), never the picture's.
    const auto& errs = play->tally().errorsMs;
    ASSERT_GE(errs.size(), 5u);
    double mean = 0;
    for (float x : errs) mean += x;
    mean /= static_cast<double>(errs.size());
    EXPECT_NEAR(mean, c.shared + c.song + c.input, 1.0);
    EXPECT_EQ(play->tally().miss, 0);
  }
}

// Lanes on the player's own keys (the arrow keys always work), the scroll
// speed chosen on the list, and the judgement's timing unchanged by it.
TEST_F(BeatSync, BoundKeysAndAFasterScrollKeepTheTiming) {
  PutSong(6);
  Open();
  ASSERT_TRUE(app->Tap("Keys D F J K"));
  const ve::key::Code s = 's', l = 'l';
  for (int32_t k : {ve::key::A, s, ve::key::Left /* not bound */, ve::key::K, l}) app->PressKey(k);
  EXPECT_EQ(app->Text("BtnKeys"), "Keys A S K L");
  EXPECT_EQ(app->store().GetInt("BeatLaneKey0", 0), ve::key::A);
  EXPECT_EQ(app->store().GetInt("BeatLaneKey2", 0), ve::key::K);
  EXPECT_EQ(FTBPlay::LaneOfKey(ve::key::Code{'l'}), 3);
  EXPECT_EQ(FTBPlay::LaneOfKey(ve::key::D), -1);
  EXPECT_EQ(FTBPlay::LaneOfKey(ve::key::Left), 0);
  ASSERT_TRUE(app->Tap("Speed x1.0"));
  ASSERT_TRUE(app->Tap("Speed x1.3"));
  EXPECT_EQ(app->store().GetInt("BeatScrollSpeed", 0), 16);
  ASSERT_NO_FATAL_FAILURE(Start(6));
  EXPECT_FLOAT_EQ(play->trackSpeed(), play->_MoveSpeed * 1.6f);
  EXPECT_EQ(app->Text(vellora::scene_kit::kKeysHint), "A");  // lane 0's letter
  // 50 ms late on every tap: PERFECT at any scroll speed (about 67 ms each side).
  while (play->wePlaying && play->SongTime() < 12) BotFrame(app->frameSeconds(), 0.050, true);
  ASSERT_GE(play->tally().perfect, 5);
  EXPECT_EQ(play->tally().good + play->tally().notBad + play->tally().miss, 0);
  // The orbs still meet the pad line on their beats.
  for (ve::GameObject* o : build->_Pool)
    if (auto* orb = o->GetComponent<FTBOrb>(); o->activeSelf() && orb) {
      const float y = o->transform().localPosition.y;
      EXPECT_NEAR(y, play->_StartY + play->trackSpeed() * (orb->myTime + play->theDelayToStart), 1e-3);
    }
}

// Accuracy: the points the hits took of a PERFECT on every note; the grade
// from it. The result shows both, and the list keeps the best of each.
TEST_F(BeatSync, AccuracyAndGradeOnTheResultAndTheBestOnTheList) {
  FTBPlay::Tally t;
  t.perfect = 18;
  t.good = 1;
  t.miss = 1;
  EXPECT_NEAR(FTBPlay::Accuracy(t), (18 * 5 + 3) / 100.0, 1e-9);
  EXPECT_STREQ(FTBPlay::Grade(FTBPlay::Accuracy(t)), "A");
  for (const auto& [a, g] : std::vector<std::pair<double, const char*>>{
           {1.0, "S"}, {0.95, "S"}, {0.9499, "A"}, {0.9, "A"}, {0.8, "B"}, {0.7, "C"}, {0.69, "D"}, {0, "D"}})
    EXPECT_STREQ(FTBPlay::Grade(a), g) << a;
  EXPECT_EQ(FTBPlay::Accuracy(FTBPlay::Tally{}), 0);

  ASSERT_NO_FATAL_FAILURE(Start(6));
  while (play->wePlaying && play->SongTime() < 6) BotFrame(app->frameSeconds());
  play->_EndTime = play->SongTime();
  app->Advance(0.8);
  ASSERT_TRUE(app->Shown("_Over"));
  EXPECT_EQ(app->Text("Accuracy"), "ACCURACY 100.0%   GRADE S");
  EXPECT_EQ(app->store().GetInt("BeatBestAccuracy6", 0), 1000);
  ASSERT_TRUE(app->Tap("Songs"));
  auto record = [&](const char* row) {
    ve::GameObject* r = app->Find(row);
    ve::GameObject* line = r ? r->FindChild("Record") : nullptr;
    return line ? line->GetComponent<ve::Text>()->text : std::string("(none)");
  };
  EXPECT_EQ(record("Item 6"), "BEST " + std::to_string(app->store().GetInt("FeelBeatClassic6", 0)) + "   100.0%   S");
  EXPECT_EQ(record("Item 5"), "") << "never played";

  // The song's own offset, from its result, kept for its next play.
  lib->PickASong(6);
  ASSERT_TRUE(Until([&] { return play->wePlaying; }));
  play->_EndTime = play->SongTime();
  app->Advance(0.8);
  ASSERT_TRUE(app->Shown("_Over"));
  EXPECT_EQ(app->Text("SongOffset"), "THIS SONG +0 ms");
  ASSERT_TRUE(app->Tap("BtnSongOffsetUp"));
  ASSERT_TRUE(app->Tap("BtnSongOffsetUp"));
  ASSERT_TRUE(app->Tap("BtnSongOffsetDown"));
  EXPECT_EQ(app->Text("SongOffset"), "THIS SONG +5 ms");
  EXPECT_EQ(app->store().GetInt("BeatSongOffsetMs6", 0), 5);
  ASSERT_TRUE(app->Tap("Replay"));
  app->Frames(2);
  EXPECT_NEAR(play->songClock().offset(), 0.005, 1e-9);
}

// Restart from the pause cover: the song again from the bottom of the track,
// nothing of the left round counted, the music from its start.
TEST_F(BeatSync, RestartFromThePauseCoverPlaysTheSongAgain) {
  ASSERT_NO_FATAL_FAILURE(Start(6));
  while (play->SongTime() < 6) BotFrame(app->frameSeconds());
  ASSERT_GT(play->tally().perfect, 0);
  app->PressKey(ve::key::Escape);
  ASSERT_TRUE(app->Shown("_Paused"));
  ASSERT_TRUE(app->Tap("Restart"));
  app->Frames(2);
  EXPECT_TRUE(play->wePlaying);
  EXPECT_FALSE(play->paused());
  EXPECT_FALSE(app->Shown("_Paused"));
  EXPECT_LT(play->SongTime(), 0) << "the lead-in again";
  EXPECT_EQ(play->tally().perfect, 0);
  EXPECT_EQ(play->theSCORE, 0);
  next_beat = 0;
  while (play->SongTime() < 8) BotFrame(app->frameSeconds());
  EXPECT_GT(play->tally().perfect, 0);
  EXPECT_EQ(play->tally().miss, 0);
}

// Looking away mid-song pauses it: a window held up for two seconds before
// its focus loss arrives, or a phone sent to the background and back inside
// one frame. No orb that went by meanwhile counts as a miss or breaks the
// combo, the music holds, regaining focus does not resume on its own, and
// after the player's Resume the bot is back on PERFECT with the orbs on the
// music.
struct FocusCase {
  const char* what;
  double held_up;  // seconds the frame carrying the loss took
  bool regain_same_frame;
};
void PrintTo(const FocusCase& c, std::ostream* os) { *os << c.what; }
class BeatFocus : public BeatSync, public ::testing::WithParamInterface<FocusCase> {};

TEST_P(BeatFocus, LosingFocusPausesWithoutCostingAMiss) {
  const FocusCase c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Start(6));
  while (play->SongTime() < 5) BotFrame(app->frameSeconds());
  const int hits = play->tally().perfect;
  ASSERT_GT(hits, 0);
  const int combo = play->rowTap;
  const std::string combo_text = app->Text("comboTxt");
  app->app().input().InjectFocus(false);
  if (c.regain_same_frame) app->app().input().InjectFocus(true);
  if (c.held_up > 0) app->Hitch(c.held_up);
  else app->Frames(1);
  EXPECT_TRUE(play->paused());
  EXPECT_TRUE(app->Shown("_Paused"));
  app->Advance(0.3);  // the output drains
  const double held = play->SongTime();
  if (!c.regain_same_frame) app->SetFocus(true);
  app->Advance(2.0);
  EXPECT_TRUE(play->paused()) << "only the player resumes";
  EXPECT_EQ(play->SongTime(), held);
  EXPECT_NEAR(play->sPlayer->Heard()->sec, held, 0.002) << "paused where the music stopped";
  EXPECT_EQ(play->tally().miss, 0);
  EXPECT_EQ(play->rowTap, combo) << "the combo survives";
  EXPECT_EQ(app->Text("comboTxt"), combo_text);
  ASSERT_TRUE(app->Tap("Resume"));
  EXPECT_LT(PlayOnInSync(held + 6, held + 0.5), 0.002);
  EXPECT_EQ(play->tally().miss, 0);
  EXPECT_EQ(play->tally().perfect, static_cast<int>(play->tally().errorsMs.size()));
  EXPECT_GT(play->tally().perfect, hits + 5);
  EXPECT_GT(play->rowTap, combo + 5) << "the combo went on";
}

INSTANTIATE_TEST_SUITE_P(Ways, BeatFocus,
                         ::testing::Values(FocusCase{"WindowHeldUp", 2.0, false}, FocusCase{"PhoneCall", 0.0, true}),
                         [](const auto& i) { return std::string(i.param.what); });

}  // namespace
}  // namespace beat_test
