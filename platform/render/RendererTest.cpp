#include "platform/render/Renderer.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/render/Chrome.h"
#include "platform/render/Demo.h"
#include "platform/render/Script.h"
#include "platform/render/WindowHost.h"
#include "platform/render/testing/RenderTestSupport.h"
#include "platform/ui/Application.h"
#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

namespace rg::render {
namespace {

namespace fs = std::filesystem;

class RendererTest : public testing::ManualClockWindowTest {
 protected:
  std::unique_ptr<Canvas> draw() {
    auto canvas = std::make_unique<Canvas>(320, 568, 2);
    drawWindow(*canvas, *window_);
    return canvas;
  }
  ViewPtr tagged(int tag) { return window_->viewWithTag(tag); }
  // A view's frame in window points.
  Rect frameOf(const View& v) { return v.convertRectToView(v.bounds(), nullptr); }
};

Rgba at(const Canvas& c, double xPoints, double yPoints) {
  return unpack(c.pixel(int(xPoints * 2), int(yPoints * 2)));
}

// Pixels that differ between two frames of one size (read in place: a call per pixel costs
// seconds over whole frames in the sanitizer build).
int differingPixels(const Canvas& a, const Canvas& b) {
  const uint32_t* pa = a.pixels();
  const uint32_t* pb = b.pixels();
  const size_t row = size_t(a.strideBytes()) / 4;
  int count = 0;
  for (int y = 0; y < a.pixelHeight(); ++y)
    for (int x = 0; x < a.pixelWidth(); ++x) count += pa[y * row + x] != pb[y * row + x];
  return count;
}

bool near(Rgba p, int r, int g, int b, int tolerance = 6) {
  return std::abs(p.r - r) <= tolerance && std::abs(p.g - g) <= tolerance &&
         std::abs(p.b - b) <= tolerance;
}

// Pixels of the rectangle (points) darker than the ground by a margin.
int inkIn(const Canvas& c, const Rect& r, int ground = 245) {
  int count = 0;
  for (int y = int(r.minY() * 2); y < int(r.maxY() * 2); ++y)
    for (int x = int(r.minX() * 2); x < int(r.maxX() * 2); ++x) {
      Rgba p = unpack(c.pixel(x, y));
      if (p.r < ground - 60 || p.g < ground - 60) ++count;
    }
  return count;
}

TEST_F(RendererTest, DemoScreenDrawsWhatMatters) {
  LogCapture logs;
  window_ = demo::showDemo();
  advance(0.1);
  auto canvas = draw();
  ASSERT_EQ(canvas->pixelWidth(), 640);
  ASSERT_EQ(canvas->pixelHeight(), 1136);

  // The title's text is inside its frame, and nothing of it spills below.
  Rect title = frameOf(*tagged(demo::kTitleLabel));
  EXPECT_GT(inkIn(*canvas, title), 300);
  EXPECT_EQ(inkIn(*canvas, {title.x(), title.maxY() + 1, title.width(), 1}), 0);

  // Hidden: the ground shows where it would be.
  Rect hidden = frameOf(*tagged(demo::kHiddenView));
  EXPECT_TRUE(near(at(*canvas, hidden.midX(), hidden.midY()), 245, 245, 245))
      << at(*canvas, hidden.midX(), hidden.midY()).g;

  // Alpha 0.5: blue half over the light ground.
  Rect half = frameOf(*tagged(demo::kHalfView));
  Rgba blend = at(*canvas, half.midX(), half.midY());
  EXPECT_TRUE(near(blend, 122, 122, 250, 4)) << blend.r << "," << blend.g << "," << blend.b;

  // Turned by 45°: a diamond. The corners of the unturned square are ground, the points above
  // and beside the middle further out than half a side are red.
  auto turned = tagged(demo::kRotatedView);
  Point c = turned->center();
  EXPECT_TRUE(near(at(*canvas, c.x - 27, c.y - 27), 245, 245, 245));
  EXPECT_TRUE(near(at(*canvas, c.x, c.y - 38), 217, 51, 56, 10));
  EXPECT_TRUE(near(at(*canvas, c.x + 38, c.y), 217, 51, 56, 10));

  // The banner picture is drawn, the missing one is a placeholder and a WARN line.
  Rect banner = frameOf(*tagged(demo::kBanner));
  EXPECT_FALSE(near(at(*canvas, banner.x() + 5, banner.y() + 5), 245, 245, 245, 30));
  Rect missing = frameOf(*tagged(demo::kMissingPicture));
  EXPECT_FALSE(near(at(*canvas, missing.midX(), missing.midY()), 245, 245, 245, 10));
  EXPECT_TRUE(logs.contains("[WARN]"));
  EXPECT_TRUE(logs.contains("demo_picture_that_is_missing"));

  // Light status bar: white time in the middle of the top 20 points over the red bar.
  int white = 0;
  for (int x = 280; x < 360; ++x)
    for (int y = 8; y < 32; ++y)
      if (unpack(canvas->pixel(x, y)).g > 200) ++white;
  EXPECT_GT(white, 20);
}

// One golden image of the home screen, compared with a tolerance (font rasterising may differ
// slightly between machines). REELGATE_UPDATE_GOLDEN=1 rewrites it.
TEST_F(RendererTest, HomeScreenMatchesItsGoldenImage) {
  window_ = demo::showDemo();
  advance(0.1);
  auto canvas = draw();
  fs::path golden = fs::path(RG_RENDER_GOLDEN_DIR) / "demo_home.png";
  if (std::getenv("REELGATE_UPDATE_GOLDEN")) {
    ASSERT_TRUE(canvas->writePng(golden.string()));
  }
  cairo_surface_t* expected = cairo_image_surface_create_from_png(golden.c_str());
  ASSERT_EQ(cairo_surface_status(expected), CAIRO_STATUS_SUCCESS) << golden;
  ASSERT_EQ(cairo_image_surface_get_width(expected), canvas->pixelWidth());
  ASSERT_EQ(cairo_image_surface_get_height(expected), canvas->pixelHeight());
  const unsigned char* data = cairo_image_surface_get_data(expected);
  int stride = cairo_image_surface_get_stride(expected), differing = 0;
  for (int y = 40; y < canvas->pixelHeight(); ++y)  // below the status bar and its clock
    for (int x = 0; x < canvas->pixelWidth(); ++x) {
      uint32_t e;
      std::memcpy(&e, data + y * stride + x * 4, 4);
      Rgba a = unpack(canvas->pixel(x, y)), b = unpack(e);
      if (std::abs(a.r - b.r) > 40 || std::abs(a.g - b.g) > 40 || std::abs(a.b - b.b) > 40)
        ++differing;
    }
  cairo_surface_destroy(expected);
  EXPECT_LT(differing, canvas->pixelWidth() * canvas->pixelHeight() / 200)
      << "differing pixels: " << differing;
}

TEST_F(RendererTest, ATapReachesTheButtonAndTheNewTextIsDrawn) {
  window_ = demo::showDemo();
  advance(0.1);
  WindowHost host(window_);
  auto status = std::dynamic_pointer_cast<Label>(tagged(demo::kStatusLabel));
  Rect statusFrame = frameOf(*status);
  Canvas before(320, 568, 2);
  host.draw(before);
  EXPECT_FALSE(host.hasChanges());
  int inkBefore = inkIn(before, statusFrame);
  ASSERT_TRUE(host.tap(frameOf(*tagged(demo::kBuyButton)).center()));
  EXPECT_EQ(status->text(), "已点击：选座购票");
  auto after = draw();
  // Red text now, inside the label's frame.
  int red = 0;
  for (int y = int(statusFrame.minY() * 2); y < int(statusFrame.maxY() * 2); ++y)
    for (int x = int(statusFrame.minX() * 2); x < int(statusFrame.maxX() * 2); ++x) {
      Rgba p = unpack(after->pixel(x, y));
      if (p.r > 150 && p.g < 120) ++red;
    }
  EXPECT_GT(red, 100);
  EXPECT_GT(inkBefore, 100);
  EXPECT_TRUE(host.hasChanges());  // the window shell redraws
}

TEST_F(RendererTest, RunningAnimationsAreDrawnAtTheirPresentationValues) {
  window_ = std::make_shared<Window>(Rect{0, 0, 320, 568});
  window_->setBackgroundColor(rg::Color::white());
  window_->makeKeyAndVisible();
  Application::shared().setStatusBarHidden(true);
  auto box = View::make(Rect{0, 100, 40, 40});
  box->setBackgroundColor(rg::Color::red());
  window_->addSubview(box);
  AnimationOptions linear;
  linear.curve = AnimationCurve::Linear;
  View::animate(1.0, linear, [&] {
    box->setFrame({200, 100, 40, 40});
    box->setAlpha(0.5);
  });
  EXPECT_EQ(box->frame().x(), 200);  // the model value at once
  advance(0.5);
  WindowHost host(window_);
  EXPECT_TRUE(host.isAnimating());
  auto mid = draw();
  // Half way: at x 100..140 with alpha 0.75, nothing at the start or the end.
  Rgba p = at(*mid, 120, 120);
  EXPECT_NEAR(p.g, 64, 12);
  EXPECT_NEAR(p.r, 255, 3);
  EXPECT_TRUE(near(at(*mid, 10, 120), 255, 255, 255));
  EXPECT_TRUE(near(at(*mid, 230, 120), 255, 255, 255));
  advance(0.6);
  EXPECT_FALSE(host.isAnimating());
  auto end = draw();
  EXPECT_TRUE(near(at(*end, 220, 120), 255, 128, 128, 4));
}

TEST_F(RendererTest, EditingShowsCaretAndKeyboardWhoseKeysType) {
  window_ = demo::showDemo();
  advance(0.1);
  WindowHost host(window_);
  auto field = std::dynamic_pointer_cast<TextField>(tagged(demo::kPhoneField));
  ASSERT_TRUE(host.tap(frameOf(*field).center()));
  advance(0.3);
  ASSERT_TRUE(Keyboard::shared().isVisible());
  auto keys = keyboardKeys();
  ASSERT_EQ(keys.size(), 12u);  // the number pad
  auto canvas = draw();
  Rect k = Keyboard::shared().frame();
  EXPECT_TRUE(near(at(*canvas, k.x() + 2, k.maxY() - 2), 209, 213, 219, 3));
  // The caret: the field's tint, just right of the placeholder's start.
  Rect f = frameOf(*field);
  int caret = 0;
  for (double x = f.x(); x < f.x() + 20; x += 0.5) {
    Rgba p = at(*canvas, x, f.midY());
    if (p.b > 200 && p.r < 60) ++caret;
  }
  EXPECT_GT(caret, 0);
  // Keys of the pad type into the field; text typed through the shell does too.
  for (const KeyboardKey& key : keys)
    if (key.label == "1" || key.label == "3")
      host.tap({key.box.x + key.box.w / 2, key.box.y + key.box.h / 2});
  host.textInput("8");
  host.key(Key::Backspace);
  host.textInput("9");
  EXPECT_EQ(field->text(), "139");
  auto typed = draw();
  EXPECT_GT(inkIn(*typed, f.insetBy(4, 4), 255), 50);
  host.key(Key::Escape);
  advance(0.3);
  EXPECT_FALSE(Keyboard::shared().isVisible());
}

// A field typed past its width shows the end of what is typed: the last characters just before
// the caret, inside the field, with no "…" in their place; when editing ends the start shows
// again. The text begins and ends with dense characters and has thin ones between, so the ink at
// either end tells which part is drawn there.
TEST_F(RendererTest, AFieldTypedPastItsWidthShowsItsEndWhileEditedAndItsStartAfter) {
  window_ = std::make_shared<Window>(Rect{0, 0, 320, 568});
  window_->setBackgroundColor(rg::Color::white());
  window_->makeKeyAndVisible();
  Application::shared().setStatusBarHidden(true);
  auto field = std::make_shared<TextField>(Rect{20, 100, 200, 30});
  field->setBorderStyle(TextBorderStyle::RoundedRect);
  field->setTintColor(rg::Color::red());
  window_->addSubview(field);
  // The two dense characters alone, as a label draws them: the ink to expect of them.
  auto alone = std::make_shared<Label>(Rect{20, 300, 200, 30});
  alone->setText("鑫鑫");
  window_->addSubview(alone);
  WindowHost host(window_);
  ASSERT_TRUE(host.tap(frameOf(*field).center()));
  host.textInput("鑫鑫");
  for (int i = 0; i < 20; ++i) host.textInput("一");
  host.textInput("鑫鑫");
  advance(0.3);
  const Rect f = frameOf(*field);
  const double twoWide = 2 * 17;  // two characters of the 17-point font
  const Rect start{f.x() + 7, f.y() + 2, twoWide, f.height() - 4};
  auto canvas = draw();
  const int dense = inkIn(*canvas, frameOf(*alone), 255);
  ASSERT_GT(dense, 200);

  // The caret: the field's red, inside the field.
  double caret = -1;
  for (double x = f.x(); x < f.maxX() && caret < 0; x += 0.5) {
    Rgba p = at(*canvas, x, f.midY());
    if (p.r > 200 && p.g < 80 && p.b < 80) caret = x;
  }
  ASSERT_GT(caret, f.midX()) << "no caret in the field's right half";
  const Rect end{caret - twoWide - 1, f.y() + 2, twoWide, f.height() - 4};
  EXPECT_GT(inkIn(*canvas, end, 255), dense * 8 / 10) << "the last characters are not drawn";
  EXPECT_LT(inkIn(*canvas, start, 255), dense / 2) << "the start is drawn";

  host.key(Key::Escape);
  advance(0.3);
  ASSERT_FALSE(field->isEditing());
  auto after = draw();
  EXPECT_GT(inkIn(*after, start, 255), dense * 8 / 10) << "the start is not drawn again";
}

// What rides on the keyboard (a form's toolbar) lies outside the window's layout pass: it is laid
// out when drawn, so its buttons show their titles rather than an empty strip.
TEST_F(RendererTest, TheKeyboardsAccessoryIsDrawnWithItsButtonTitles) {
  window_ = std::make_shared<Window>(Rect{0, 0, 320, 568});
  window_->makeKeyAndVisible();
  auto field = std::make_shared<TextField>(Rect{20, 100, 280, 30});
  window_->addSubview(field);
  auto bar = View::make(Rect{0, 0, 320, 44});
  bar->setBackgroundColor(rg::Color::rgb(247, 247, 247));
  auto done = std::make_shared<Button>(Rect{240, 0, 70, 44}, ButtonType::System);
  done->setTitle("完成");
  done->setTitleColor(rg::Color::black());
  bar->addSubview(done);
  field->setInputAccessoryView(bar);
  ASSERT_TRUE(field->becomeFirstResponder());
  Rect barFrame;
  ASSERT_EQ(keyboardAccessory(&barFrame), bar.get());
  auto canvas = draw();
  EXPECT_FALSE(done->titleLabel()->frame().isEmpty());
  const Rect title{barFrame.x() + 240, barFrame.y(), 70, 44};
  EXPECT_GT(inkIn(*canvas, title), 50);
}

TEST_F(RendererTest, PushedScreenSlidesInAndShowsItsPicture) {
  window_ = demo::showDemo();
  advance(0.1);
  WindowHost host(window_);
  auto next = findVisibleText(*window_, "下一页 ›");
  ASSERT_TRUE(next);
  ASSERT_TRUE(host.tap(next->convertPointToView(next->bounds().center(), nullptr)));
  advance(1.0);
  auto canvas = draw();
  // The guide picture's orange top half in the middle of the second screen.
  Rgba p = at(*canvas, 160, 130);
  EXPECT_GT(p.r, 200);
  EXPECT_GT(p.r - p.b, 80);
  EXPECT_FALSE(isAnimating(*window_));
}

// What lies under a view that paints every pixel the clip lets show is not drawn, and the
// window looks the same; whatever of it could show is still drawn. Each case puts a red view
// under a blue one and compares the window with the one drawn with the red view hidden.
TEST_F(RendererTest, WhatAnOpaqueViewPaintsOverIsLeftOutAndWhatShowsIsDrawn) {
  struct Case {
    const char* name;
    std::function<void(View& parent, View& cover)> setUp;
    bool redShows;
  };
  const Case cases[] = {
      {"an opaque cover", [](View&, View&) {}, false},
      {"a clear cover with an opaque subview over all",
       [](View&, View& cover) {
         cover.setBackgroundColor(rg::Color::clear());
         auto inner = View::make(cover.bounds());
         inner->setBackgroundColor(rg::Color::blue());
         cover.addSubview(inner);
       },
       false},
      {"within a parent that clips on whole pixels",
       [](View& parent, View& cover) {
         parent.setFrame({20, 40, 200, 300});
         parent.setClipsToBounds(true);
         cover.setFrame({0, 0, 200, 300});
       },
       false},
      {"half transparent", [](View&, View& cover) { cover.setAlpha(0.5); }, true},
      {"a see-through colour",
       [](View&, View& cover) { cover.setBackgroundColor(rg::Color::blue().withAlpha(0.9)); },
       true},
      {"rounded corners", [](View&, View& cover) { cover.layer().cornerRadius = 10; }, true},
      {"half a point short",
       [](View&, View& cover) {
         cover.setFrame({0, 0, 320, 567.5});
       },
       true},
      {"a quarter point off",
       [](View&, View& cover) {
         cover.setFrame({0.25, 0, 320, 568});
       },
       true},
      {"turned a little",
       [](View&, View& cover) { cover.setTransform(AffineTransform::rotation(0.05)); }, true},
      {"hidden", [](View&, View& cover) { cover.setHidden(true); }, true},
      {"sliding in",
       [](View&, View& cover) {
         cover.setFrame({0, 300, 320, 568});
         View::animate(1.0, [&] { cover.setFrame({0, 0, 320, 568}); });
       },
       true},
      {"within a parent that clips a quarter point in",
       [](View& parent, View& cover) {
         parent.setFrame({20.25, 40, 200, 300});
         parent.setClipsToBounds(true);
         cover.setFrame({0, 0, 200, 300});
       },
       true},
  };
  for (const Case& c : cases) {
    window_ = std::make_shared<Window>(Rect{0, 0, 320, 568});
    window_->setBackgroundColor(rg::Color::white());
    window_->makeKeyAndVisible();
    Application::shared().setStatusBarHidden(true);
    auto parent = View::make(Rect{0, 0, 320, 568});
    parent->setBackgroundColor(rg::Color::green());
    window_->addSubview(parent);
    auto red = View::make(Rect{0, 0, 320, 568});
    red->setBackgroundColor(rg::Color::red());
    parent->addSubview(red);
    auto cover = View::make(Rect{0, 0, 320, 568});
    cover->setBackgroundColor(rg::Color::blue());
    parent->addSubview(cover);
    c.setUp(*parent, *cover);
    advance(0.5);
    auto with = draw();
    red->setHidden(true);
    auto without = draw();
    const bool same = differingPixels(*with, *without) == 0;
    EXPECT_EQ(!same, c.redShows) << c.name;
    advance(1);
  }
}

// A half-transparent container is composited only where its subtree paints, piece by piece:
// the frame must be the one drawn through a group of the container's whole extent. An empty text
// field in the container (it paints nothing) makes the renderer take the whole extent.
TEST_F(RendererTest, AHalfTransparentContainerIsCompositedOnlyWhereItsSubtreePaints) {
  struct Case {
    const char* name;
    std::function<void(View& container)> fill;
  };
  auto box = [](View& container, Rect frame, rg::Color colour) {
    auto v = View::make(frame);
    v->setBackgroundColor(colour);
    container.addSubview(v);
    return v;
  };
  const Case cases[] = {
      {"a box at the top and a text at the bottom",
       [&](View& c) {
         box(c, {100, 30, 60, 40}, rg::Color::blue());
         auto label = std::make_shared<Label>(Rect{20, 500, 80, 20});
         label->setText("0/0 影片");
         label->setTextColor(rg::Color::red());
         c.addSubview(label);
       }},
      {"a child scaled past its frame, another turned",
       [&](View& c) {
         box(c, {100, 100, 40, 40}, rg::Color::blue())
             ->setTransform(AffineTransform::scale(1.8, 1.4));
         box(c, {200, 300, 60, 20}, rg::Color::red())->setTransform(AffineTransform::rotation(0.6));
       }},
      {"a child cut by a parent that clips, in a parent moved by its bounds",
       [&](View& c) {
         auto clip = View::make(Rect{50, 200, 100, 100});
         clip->setClipsToBounds(true);
         clip->setBounds({10, 20, 100, 100});
         c.addSubview(clip);
         box(*clip, {-40, 60, 300, 30}, rg::Color::green());
       }},
      {"a text taller than its box, a picture wider than its view, a shadow",
       [&](View& c) {
         auto label = std::make_shared<Label>(Rect{20, 100, 200, 8});
         label->setText("高高的字");
         label->setFont(Font::systemFont(30));
         c.addSubview(label);
         auto picture = std::make_shared<ImageView>(Rect{150, 400, 10, 10});
         picture->setImage(Image::filled({80, 30}, 2, 0xff00a0ff));
         picture->setContentMode(rg::ContentMode::Center);
         c.addSubview(picture);
         auto shadowed = box(c, {40, 250, 50, 50}, rg::Color::white());
         shadowed->layer().shadowOpacity = 1;
         shadowed->layer().shadowOffset = {12, 16};
       }},
      {"a text fading in and a box sliding in from the right",
       [&](View& c) {
         auto label = std::make_shared<Label>(Rect{20, 500, 80, 20});
         label->setText("0/0");
         c.addSubview(label);
         label->layer().addTransition({TransitionType::Fade}, "fade");
         Transition push{TransitionType::Push, TransitionSubtype::FromRight};
         box(c, {40, 200, 100, 60}, rg::Color::blue())->layer().addTransition(push, "push");
       }},
      {"pieces that meet and more pieces than groups",
       [&](View& c) {
         for (int i = 0; i < 7; ++i)
           box(c, {10.0 + 40 * i, 60.0 + 60 * i, 30, 30},
               i % 2 ? rg::Color::red() : rg::Color::blue());
         box(c, {15, 80, 60, 30}, rg::Color::green());
       }},
  };
  for (const Case& c : cases) {
    auto frame = [&](bool wholeExtent) {
      window_ = std::make_shared<Window>(Rect{0, 0, 320, 568});
      window_->setBackgroundColor(rg::Color::white());
      window_->makeKeyAndVisible();
      Application::shared().setStatusBarHidden(true);
      for (int i = 0; i < 8; ++i)
        box(*window_, {0, 71.0 * i, 320, 35}, rg::Color::rgb(30 * i, 200 - 20 * i, 90));
      auto container = View::make(Rect{0, 0, 320, 568});
      window_->addSubview(container);
      c.fill(*container);
      advance(0.1);  // transitions under way
      if (wholeExtent) container->addSubview(std::make_shared<TextField>(Rect{0, 0, 10, 10}));
      container->setAlpha(0.5);
      auto canvas = draw();
      container->setHidden(true);
      return std::make_pair(std::move(canvas), draw());
    };
    auto [pieces, ground] = frame(false);
    auto [whole, unused] = frame(true);
    EXPECT_EQ(differingPixels(*pieces, *whole), 0) << c.name;
    EXPECT_GT(differingPixels(*pieces, *ground), 100) << c.name;
  }
}

TEST_F(RendererTest, SnapshotsOfAViewAndOfTheWindowAreWritten) {
  window_ = demo::showDemo();
  advance(0.1);
  fs::path dir = fs::temp_directory_path() / ("rg_snap_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  Error error;
  ASSERT_TRUE(writeSnapshot(*window_, (dir / "w.png").string(), &error)) << error.description;
  ASSERT_TRUE(writeSnapshot(*tagged(demo::kBuyButton), (dir / "b.png").string(), &error));
  auto bitmap = renderView(*tagged(demo::kBuyButton));
  EXPECT_EQ(bitmap->width, 580);
  EXPECT_EQ(bitmap->height, 88);
  EXPECT_FALSE(writeSnapshot(*window_, (dir / "missing" / "w.png").string(), &error));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace rg::render
