// The entrance quiz played through the headless runner: reveal timing,
// saved progress, a wrong answer, the tenth right answer and the unlock.
#include <SDL_keycode.h>
#include <gtest/gtest.h>

#include "content/texts.h"
#include "widgets/answer_mark.h"
#include "engine/audio/audio.h"
#include "engine/ui/canvas.h"
#include "engine/ui/alerts.h"
#include "engine/ui/graphics.h"
#include "engine/ui/rect_transform.h"
#include "hub_fixture.h"

namespace {

using namespace hubtest;
using vellora::UnlockGame;

// Opens the quiz from the hub's entry and waits until the answers are up.
UnlockGame* OpenQuiz(TestApp& app) {
  if (!app.Tap("BtnPlayQuiz")) return nullptr;
  app.Advance(1.25);
  return Quiz(app);
}

void AnswerRight(TestApp& app, UnlockGame& q) {
  const int row = q.myProgress;
  ASSERT_TRUE(app.Tap("Answer" + std::to_string(UnlockGame::_LibCorrect[row])));
  app.Advance(0.5 + 1.25);
}

int AWrongColumn(int row) { return (UnlockGame::_LibCorrect[row] + 1) % 4; }

TEST(EntranceQuiz, ContentPutsTheRightAnswersInTheFixedColumns) {
  for (int r = 0; r < UnlockGame::kQuestions; ++r) EXPECT_EQ(content::kQuiz[r].right, UnlockGame::_LibCorrect[r]) << r;
}

TEST(EntranceQuiz, FirstQuestionBecomesAnswerableAfterItsReveal) {
  TestApp app;
  SeedPlayer(app, false);
  OpenHub(app);
  ASSERT_TRUE(app.Tap("BtnPlayQuiz"));
  UnlockGame* q = Quiz(app);
  ASSERT_TRUE(q);
  EXPECT_TRUE(app.Shown("UnlockPanel"));
  EXPECT_FALSE(app.Shown("_CTNMain"));
  EXPECT_EQ(app.Text("_TxtCount"), "question 1 / 10");
  // The release frame started the question; 1.2 s later it takes answers.
  app.Advance(1.1);
  EXPECT_FALSE(q->uCanPick);
  ASSERT_TRUE(app.Tap("Answer1"));  // the right column of row 0, too early
  EXPECT_EQ(q->myProgress, 0);
  app.Advance(0.1);
  EXPECT_TRUE(q->uCanPick);
  EXPECT_EQ(app.Text("_TxtQuestion"), std::string(content::kQuiz[0].question));
  for (int k = 0; k < 4; ++k) EXPECT_EQ(app.Text("_TxtAnswer" + std::to_string(k)), std::string(content::kQuiz[0].answers[k]));

  // A right answer: green, saved at once, the next question after 0.5 s.
  ASSERT_TRUE(app.Tap("Answer1"));
  EXPECT_EQ(q->myProgress, 1);
  EXPECT_EQ(app.store().GetInt("UnlockGameProgress", 0), 1);
  EXPECT_EQ(q->_ImgAnswer[1]->color, q->_Clr[1]);
  // A second tap while the right one is processed changes nothing.
  ASSERT_TRUE(app.Tap("Answer0"));
  EXPECT_EQ(q->myProgress, 1);
  // The counter stays with the question on screen until the next one comes.
  EXPECT_EQ(app.Text("_TxtCount"), "question 1 / 10");
  app.Advance(0.5);
  EXPECT_EQ(app.Text("_TxtCount"), "question 2 / 10");
  EXPECT_EQ(app.Text("_TxtQuestion"), std::string(content::kQuiz[1].question));
  app.Advance(1.1);
  EXPECT_FALSE(q->uCanPick);
  app.Advance(0.15);
  EXPECT_TRUE(q->uCanPick);
  EXPECT_EQ(q->_ImgAnswer[1]->color, q->_Clr[0]);
}

// Desktop: the number keys pick the answers, top to bottom, only once the
// question takes answers.
TEST(EntranceQuiz, NumberKeysPickTheAnswers) {
  TestApp app(TestApp::Options::WithoutPixels());
  SeedPlayer(app, false);
  OpenHub(app);
  ASSERT_TRUE(app.Tap("BtnPlayQuiz"));
  UnlockGame* q = Quiz(app);
  ASSERT_TRUE(q);
  app.PressKey(SDLK_1 + UnlockGame::_LibCorrect[0]);  // during the reveal: ignored
  EXPECT_EQ(q->myProgress, 0);
  app.Advance(1.25);
  ASSERT_TRUE(q->uCanPick);
  app.PressKey(SDLK_1 + UnlockGame::_LibCorrect[0]);
  EXPECT_EQ(q->myProgress, 1);
  app.Advance(0.5 + 1.25);
  ASSERT_TRUE(q->uCanPick);
  app.PressKey(SDLK_KP_1 + AWrongColumn(1));
  EXPECT_EQ(q->myProgress, 1);
  app.Advance(UnlockGame::kWrongHoldSec + 0.1);
  EXPECT_FALSE(app.Shown("UnlockPanel"));
}

TEST(EntranceQuiz, WrongAnswerClosesAndTheNextAttemptResumesThere) {
  TestApp app;
  SeedPlayer(app, false);
  app.store().SetInt("UnlockGameProgress", 3);
  OpenHub(app);
  UnlockGame* q = OpenQuiz(app);
  ASSERT_TRUE(q);
  EXPECT_EQ(app.Text("_TxtCount"), "question 4 / 10");
  AnswerRight(app, *q);  // row 3
  EXPECT_EQ(app.store().GetInt("UnlockGameProgress", 0), 4);
  ASSERT_TRUE(q->uCanPick);
  const int wrong = AWrongColumn(4);
  ASSERT_TRUE(app.Tap("Answer" + std::to_string(wrong)));
  // The wrong pick stays up a moment, marked by a cross as well as its colour.
  app.Frames(2);
  EXPECT_GE(app.app().audio().PlayingCount(), 1);  // the wrong-answer sound plays
  EXPECT_TRUE(app.Shown("UnlockPanel"));
  EXPECT_EQ(vellora::ShownAnswerMark(app.Find("Answer" + std::to_string(wrong))), vellora::AnswerMark::Wrong);
  for (int k = 0; k < 4; ++k)
    if (k != wrong) EXPECT_EQ(vellora::ShownAnswerMark(app.Find("Answer" + std::to_string(k))), vellora::AnswerMark::None);
  ASSERT_TRUE(app.Tap("Answer" + std::to_string(UnlockGame::_LibCorrect[4])));  // too late: taken already
  EXPECT_EQ(app.store().GetInt("UnlockGameProgress", 0), 4);
  app.Advance(UnlockGame::kWrongHoldSec);
  EXPECT_FALSE(app.Shown("UnlockPanel"));
  EXPECT_TRUE(app.Shown("_CTNMain"));
  EXPECT_EQ(app.store().GetInt("UnlockGameProgress", 0), 4);
  EXPECT_TRUE(app.Shown("_Toast"));  // the player learns why it closed
  for (int k = 0; k < 4; ++k) EXPECT_EQ(app.Text("_TxtAnswer" + std::to_string(k)), "");
  EXPECT_FALSE(Hub(app)->allGameUnlocked);
  // A dialog opened while it is up takes the screen: the toast goes rather
  // than lying across the dialog.
  ASSERT_TRUE(app.Tap("BtnSettings"));
  app.Frames(1);
  EXPECT_TRUE(app.Shown("_SettingsPanel"));
  EXPECT_FALSE(app.Shown("_Toast"));
  app.PressKey(SDLK_ESCAPE);
  EXPECT_FALSE(app.Shown("_Toast"));  // and does not come back

  // A restart in between: the next attempt asks row 4 again.
  app.Restart();
  OpenHub(app);
  q = OpenQuiz(app);
  ASSERT_TRUE(q);
  EXPECT_EQ(app.Text("_TxtCount"), "question 5 / 10");
  EXPECT_EQ(app.Text("_TxtQuestion"), std::string(content::kQuiz[4].question));
}

TEST(EntranceQuiz, TenRightAnswersUnlockAtOnceAndForGood) {
  TestApp app;
  SeedPlayer(app, false);
  OpenHub(app);
  UnlockGame* q = OpenQuiz(app);
  ASSERT_TRUE(q);
  for (int row = 0; row < 9; ++row) {
    SCOPED_TRACE(row);
    AnswerRight(app, *q);
    ASSERT_EQ(q->myProgress, row + 1);
  }
  ASSERT_TRUE(app.Tap("Answer" + std::to_string(UnlockGame::_LibCorrect[9])));
  EXPECT_EQ(app.store().GetInt("UnlockGameProgress", 0), 10);
  // The flag is on disk at once: a kill now must not lock the games again.
  EXPECT_EQ(app.store().GetInt("GameIsUnlocked", 0), 1);
  EXPECT_FALSE(app.store().HasPendingChanges());
  EXPECT_FALSE(app.Shown("UnlockPanel"));
  EXPECT_TRUE(app.Shown("_CTNMain"));
  // Redrawn at once, without reloading the scene.
  EXPECT_EQ(app.engine().sceneLoadCount(), 1u);
  EXPECT_TRUE(Hub(app)->allGameUnlocked);
  for (const int id : GameIds()) {
    ve::GameObject* v = app.Find("TileVisual" + std::to_string(id));
    EXPECT_FLOAT_EQ(v->GetComponent<ve::CanvasGroup>()->alpha, 1.0f);
    EXPECT_EQ(v->GetComponent<ve::RectTransform>()->size().x, 180);
    EXPECT_TRUE(app.Find("TileName" + std::to_string(id))->activeSelf());
  }
  EXPECT_FALSE(app.Shown("_UnlockGame"));
  EXPECT_TRUE(app.Shown("_Footer"));
  ASSERT_TRUE(app.Tap("BtnGroup0"));
  EXPECT_TRUE(app.Shown("_CTNCasual"));
  EXPECT_EQ(app.alerts().Count(), 0u);

  app.Restart();
  OpenHub(app);
  EXPECT_TRUE(Hub(app)->allGameUnlocked);
  EXPECT_FALSE(app.Shown("_UnlockGame"));
}

TEST(EntranceQuiz, SavedTenWithoutTheFlagUnlocksOnOpening) {
  // The progress is flushed with every answer, the unlock flag is not: a
  // run that ended between the two leaves progress 10 and the games locked.
  TestApp app;
  SeedPlayer(app, false);
  app.store().SetInt("UnlockGameProgress", 10);
  OpenHub(app);
  EXPECT_FALSE(Hub(app)->allGameUnlocked);
  ASSERT_TRUE(app.Tap("BtnPlayQuiz"));
  EXPECT_FALSE(app.Shown("UnlockPanel"));
  EXPECT_TRUE(app.Shown("_CTNMain"));
  EXPECT_TRUE(Hub(app)->allGameUnlocked);
  EXPECT_FALSE(app.Shown("_UnlockGame"));
  app.Advance(2);  // nothing else runs on a row that does not exist
  EXPECT_FALSE(app.Shown("UnlockPanel"));
}

TEST(EntranceQuiz, QuitAndEscapeEndTheAttemptWithoutLosingProgress) {
  TestApp app;
  SeedPlayer(app, false);
  app.store().SetInt("UnlockGameProgress", 2);
  OpenHub(app);
  ASSERT_TRUE(app.Tap("BtnPlayQuiz"));
  app.Advance(0.3);  // mid-reveal
  ASSERT_TRUE(app.Tap("Quit"));
  EXPECT_FALSE(app.Shown("UnlockPanel"));
  app.Advance(2);
  EXPECT_FALSE(Quiz(app)->uCanPick);  // the stopped reveal never finishes
  EXPECT_EQ(app.store().GetInt("UnlockGameProgress", 0), 2);
  ASSERT_TRUE(OpenQuiz(app));
  app.PressKey(SDLK_ESCAPE);
  EXPECT_FALSE(app.Shown("UnlockPanel"));
  EXPECT_TRUE(app.Shown("_CTNMain"));
}

}  // namespace
