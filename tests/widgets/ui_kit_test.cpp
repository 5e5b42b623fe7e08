// The screen builders' helpers: a picture or its fallback shape, a blend
// that keeps a rounded shape rounded, texts that wrap or keep to one line,
// buttons that answer a tap.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/headless/test_app.h"
#include "engine/core/engine.h"
#include "engine/ui/builder.h"
#include "widgets/ui_kit.h"

namespace {
using vellora::TestApp;
namespace kit = vellora::ui_kit;

// Builds `make` on a canvas of a scene of its own and loads it.
void Build(TestApp& app, std::function<void(ve::Engine&, ve::GameObject&)> make) {
  // `make` is copied into the scene's callback, so the callback does not depend on Build's
  // parameter, but whatever `make` itself captures by reference must still be alive when the scene
  // is built.
  app.engine().RegisterScene("KitProbe", 63, [make](ve::Engine& e) { make(e, ve::ui::NewCanvas(e, "Canvas")); });
  // ASSERT_TRUE returns from the enclosing function on failure, which is why Build has to return
  // void.
  ASSERT_TRUE(app.Load("KitProbe"));
}

// The result of Find is dereferenced at once, so `name` must be an object the loaded scene has
// built.
ve::Image* ImageOf(TestApp& app, const char* name) { return app.Find(name)->GetComponent<ve::Image>(); }

TEST(UiKit, APictureOrItsFallbackShapeAndNeitherTakesTaps) {
  const ve::Color fallback = ve::Color::Hex(0x123456);
  struct Case {
    const char* name;
    const char* path;
    bool disc;  // PicOrDisc, else Pic with a radius of 12
    bool found;
    // The expected corner radius. Pic keeps the 12 it is given with or without a picture;
    // PicOrDisc leaves a found picture at 0 and rounds the missing one by 40, half of its 80 by 80
    // box, which makes a circle.
    float radius;
  } cases[] = {
      {"PicFound", "Images/star", false, true, 12},   {"PicMissing", "Images/none", false, false, 12},
      {"DiscFound", "Images/star", true, true, 0},    {"DiscMissing", "Images/none", true, false, 40},
  };
  TestApp app(TestApp::Options::WithoutPixels());
  Build(app, [&](ve::Engine& e, ve::GameObject& canvas) {
    for (const Case& c : cases) {
      if (c.disc)
        kit::PicOrDisc(e, c.name, canvas, ve::ui::Top(0, 0, 80, 80), c.path, fallback);
      else
        kit::Pic(e, c.name, canvas, ve::ui::Top(0, 0, 80, 80), c.path, fallback, 12);
    }
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ve::Image* img = ImageOf(app, c.name);
    EXPECT_EQ(img->texture != nullptr, c.found);
    // White leaves the picture's own colours unchanged, while the bare shape has to carry the
    // fallback colour itself.
    EXPECT_EQ(img->color, c.found ? ve::kWhite : fallback);
    EXPECT_EQ(img->preserveAspect, c.found);
    EXPECT_FLOAT_EQ(img->cornerRadius, c.radius);
    EXPECT_FALSE(img->raycastTarget);
  }
}

TEST(UiKit, ABlendOnARoundedShapeIsATextureSoItStaysRounded) {
  TestApp app;  // a renderer to make the texture with
  Build(app, [](ve::Engine& e, ve::GameObject& canvas) {
    // With no radius given, the blend stays in the image's gradient fields and no texture is made.
    kit::Gradient(kit::Img(e, "Square", canvas, ve::ui::Top(0, 0, 100, 40), ve::Color::Hex(0xFF0000)),
                  ve::Color::Hex(0x0000FF), true);
    // A radius of 20 is half the height of 40, so the short ends are full half circles.
    kit::Gradient(kit::Img(e, "Rounded", canvas, ve::ui::Top(0, 50, 100, 40), ve::Color::Hex(0xFF0000), 20),
                  ve::Color::Hex(0x0000FF), false);
  });
  ve::Image* square = ImageOf(app, "Square");
  EXPECT_EQ(square->gradient, ve::Image::Gradient::Horizontal);
  EXPECT_EQ(square->gradientColor, ve::Color::Hex(0x0000FF));
  EXPECT_EQ(square->texture, nullptr);
  ve::Image* rounded = ImageOf(app, "Rounded");
  ASSERT_NE(rounded->texture, nullptr);
  EXPECT_EQ(rounded->color, ve::kWhite) << "the texture carries the colours untinted";
  EXPECT_FLOAT_EQ(rounded->cornerRadius, 20);
}

TEST(UiKit, TextsWrapUnlessOneLineAndButtonsAnswerTheirTap) {
  // Declared before `app`, so the counter outlives the button callback that refers to it.
  int taps = 0;
  TestApp app(TestApp::Options::WithoutPixels());
  Build(app, [&taps](ve::Engine& e, ve::GameObject& canvas) {
    // Both texts share their string, size and box dimensions, so a difference in `wrap` comes from
    // the helper alone.
    kit::Txt(e, "Wrapping", canvas, ve::ui::Top(0, 0, 200, 40), "a long line", 20, ve::kWhite);
    kit::Line(e, "OneLine", canvas, ve::ui::Top(0, 50, 200, 40), "a long line", 20, ve::kWhite);
    kit::Btn(e, "Go", canvas, ve::ui::Top(0, 400, 300, 90), "Go", ve::Color::Hex(0x3C2A7D), [&taps] { ++taps; },
             ve::kWhite);
  });
  EXPECT_TRUE(app.Find("Wrapping")->GetComponent<ve::Text>()->wrap);
  EXPECT_FALSE(app.Find("OneLine")->GetComponent<ve::Text>()->wrap);
  ASSERT_TRUE(app.Tap("Go"));
  // Exactly one: a callback run on both press and release would give 2.
  EXPECT_EQ(taps, 1);
}

}  // namespace
