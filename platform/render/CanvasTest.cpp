#include "platform/render/Canvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

namespace rg::render {
namespace {

// The ink of a text: pixels clearly darker than the white ground, in device pixels.
struct Ink {
  int minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1, count = 0;
  bool any() const { return count > 0; }
  double midX() const { return (minX + maxX) / 2.0; }
};

Ink inkOf(const Canvas& c, int x0 = 0, int y0 = 0, int x1 = -1, int y1 = -1) {
  if (x1 < 0) x1 = c.pixelWidth();
  if (y1 < 0) y1 = c.pixelHeight();
  Ink ink;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      Rgba p = unpack(c.pixel(x, y));
      if (p.a > 0 && p.r < 128) {
        ink.minX = std::min(ink.minX, x);
        ink.maxX = std::max(ink.maxX, x);
        ink.minY = std::min(ink.minY, y);
        ink.maxY = std::max(ink.maxY, y);
        ++ink.count;
      }
    }
  return ink;
}

TEST(Canvas, TextIsDrawnInsideItsBoxWithItsAlignment) {
  struct Case {
    TextAlign align;
    double expectedMid;  // fraction of the box width where the ink's middle lies
  };
  for (Case c :
       {Case{TextAlign::Left, 0.2}, Case{TextAlign::Center, 0.5}, Case{TextAlign::Right, 0.8}}) {
    Canvas canvas(200, 60);
    canvas.clear({1, 1, 1, 1});
    TextStyle style;
    style.fontSize = 14;
    style.align = c.align;
    Box box{20, 10, 160, 40};
    canvas.text("选座 ABC", box, style);
    Ink ink = inkOf(canvas);
    ASSERT_TRUE(ink.any());
    EXPECT_GE(ink.minX, 40);
    EXPECT_LE(ink.maxX, 360);
    EXPECT_GE(ink.minY, 20);
    EXPECT_LE(ink.maxY, 100);
    double mid = (ink.midX() / 2 - box.x) / box.w;
    EXPECT_NEAR(mid, c.expectedMid, 0.15) << int(c.align);
    // Vertically centred by default.
    EXPECT_NEAR((ink.minY + ink.maxY) / 4.0, box.y + box.h / 2, 4);
  }
}

TEST(Canvas, MeasuredSizeBoundsTheInkAndDoesNotDependOnTheScale) {
  TextStyle style;
  style.fontSize = 17;
  TextSize size = measureText("影片 Film ￥45.00", style, 0);
  EXPECT_GT(size.width, 80);
  EXPECT_GT(size.height, 17);
  EXPECT_LT(size.height, 30);
  for (double scale : {1.0, 2.0, 3.0}) {
    Canvas canvas(300, 40, scale);
    canvas.clear({1, 1, 1, 1});
    canvas.text("影片 Film ￥45.00", {0, 0, 300, 40}, style);
    Ink ink = inkOf(canvas);
    ASSERT_TRUE(ink.any());
    EXPECT_LE((ink.maxX + 1) / scale, size.width + 1) << scale;
    EXPECT_GT((ink.maxX + 1) / scale, size.width - 6) << scale;
  }
}

TEST(Canvas, WrapsLongTextIntoLinesAndTruncatesOneLineText) {
  TextStyle style;
  style.fontSize = 14;
  const std::string text = "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十";
  TextSize one = measureText(text, style, 100);
  style.numberOfLines = 0;
  TextSize all = measureText(text, style, 100);
  EXPECT_LE(one.width, 100);
  EXPECT_GT(all.height, one.height * 3);
  EXPECT_LE(all.width, 100.5);
  style.numberOfLines = 2;
  TextSize two = measureText(text, style, 100);
  EXPECT_NEAR(two.height, one.height * 2, 3);

  // Drawn wrapped: ink on several line bands, all inside the width.
  Canvas canvas(100, 200);
  canvas.clear({1, 1, 1, 1});
  style.numberOfLines = 0;
  style.vertical = VerticalAlign::Top;
  canvas.text(text, {0, 0, 100, 200}, style);
  Ink ink = inkOf(canvas);
  EXPECT_LE(ink.maxX, 200);
  EXPECT_GT(ink.maxY - ink.minY, 2 * one.height * 2);
}

TEST(Canvas, ShrinksOneLineTextToFitDownToTheMinimumScale) {
  TextStyle style;
  style.fontSize = 20;
  style.adjustsFontSizeToFitWidth = true;
  style.minimumScaleFactor = 0.5;
  const std::string text = "Grand Cinema 国际影城";
  double natural = measureText(text, TextStyle{.fontSize = 20}, 0).width;
  double fitted = fittedFontSize(text, style, natural * 0.7);
  EXPECT_LT(fitted, 20);
  EXPECT_GE(fitted, 10);
  TextStyle drawn = style;
  drawn.adjustsFontSizeToFitWidth = false;
  drawn.fontSize = fitted;
  EXPECT_LE(measureText(text, drawn, 0).width, natural * 0.7 + 0.01);
  // Never below the minimum, never above the size.
  EXPECT_DOUBLE_EQ(fittedFontSize(text, style, 5), 10);
  EXPECT_DOUBLE_EQ(fittedFontSize(text, style, natural * 2), 20);
}

TEST(Canvas, GroupAlphaBlendsOnceAndTransformsRotate) {
  Canvas canvas(100, 100);
  canvas.clear({1, 1, 1, 1});
  canvas.beginGroup();
  canvas.fill({0, 0, 50, 50}, {1, 0, 0, 1});
  canvas.fill({25, 25, 50, 50}, {1, 0, 0, 1});  // overlapping: still one blend
  canvas.endGroup(0.5);
  Rgba overlap = unpack(canvas.pixel(70, 70));
  EXPECT_NEAR(overlap.r, 255, 2);
  EXPECT_NEAR(overlap.g, 128, 3);
  EXPECT_NEAR(overlap.b, 128, 3);

  // A 60 x 10 bar rotated a quarter turn about the middle becomes a 10 x 60 bar.
  Canvas rot(100, 100);
  rot.clear({1, 1, 1, 1});
  rot.translate(50, 50);
  rot.rotate(M_PI / 2);
  rot.fill({-30, -5, 60, 10}, {0, 0, 0, 1});
  EXPECT_EQ(unpack(rot.pixel(100, 40)).r, 0);    // above the middle
  EXPECT_EQ(unpack(rot.pixel(40, 100)).r, 255);  // left of the middle: white now
}

TEST(Canvas, PicturesFollowTheirContentMode) {
  Bitmap wide;
  wide.width = 4;
  wide.height = 2;
  wide.pixels.assign(8, 0xff000000u);  // opaque black, 2 x 1 points at scale 2
  struct Case {
    ContentMode mode;
    bool topInked, middleInked;
  };
  for (Case c :
       {Case{ContentMode::ScaleToFill, true, true}, Case{ContentMode::ScaleAspectFit, false, true},
        Case{ContentMode::ScaleAspectFill, true, true}, Case{ContentMode::Center, false, true},
        Case{ContentMode::Top, true, false}}) {
    Canvas canvas(40, 40);
    canvas.clear({1, 1, 1, 1});
    canvas.image(wide, 2, {0, 0, 40, 40}, c.mode);
    EXPECT_EQ(unpack(canvas.pixel(40, 1)).r < 128, c.topInked) << int(c.mode);
    EXPECT_EQ(unpack(canvas.pixel(40, 40)).r < 128, c.middleInked) << int(c.mode);
  }
}

// A shared picture is drawn from a kept, already filtered copy: it must look as the picture drawn
// directly does, at sub-pixel positions, under a clip and with alpha.
TEST(Canvas, KeptScaledPicturesLookAsPicturesDrawnDirectly) {
  auto picture = [](uint32_t seed) {
    auto b = std::make_shared<Bitmap>();
    b->width = 37;
    b->height = 29;
    for (int i = 0; i < b->width * b->height; ++i) {
      uint32_t a = (i * 7 + seed) % 2 ? 0xffu : 0x80u, v = (i * 31 + seed * 13) % (a + 1);
      b->pixels.push_back(a << 24 | v << 16 | ((v * 3) % (a + 1)) << 8 | (a - v));
    }
    return b;
  };
  struct Case {
    const char* name;
    Box box;
    ContentMode mode;
    double alpha;
    bool clipped;
  };
  for (const Case& c :
       {Case{"shrunk, sub-pixel", {3.3, 5.7, 11.1, 9.45}, ContentMode::ScaleToFill, 1, false},
        Case{"grown", {0.25, 0.5, 40.6, 33.2}, ContentMode::ScaleToFill, 1, false},
        Case{"one to one", {2, 3, 18.5, 14.5}, ContentMode::Center, 1, false},
        Case{"aspect fit, alpha", {1.1, 1.9, 30, 12}, ContentMode::ScaleAspectFit, 0.6, false},
        Case{"clipped", {4.4, 4.4, 20.2, 20.2}, ContentMode::ScaleToFill, 1, true}}) {
    auto bitmap = picture(1);
    for (int round = 0; round < 2; ++round) {  // the second round reads the kept copy
      Canvas direct(48, 40), kept(48, 40);
      for (Canvas* canvas : {&direct, &kept}) {
        canvas->clear({0.2, 0.4, 0.9, 1});
        canvas->translate(0.37, 0.11);
        if (c.clipped) canvas->clip({6, 6, 9.3, 9.3});
      }
      direct.image(*bitmap, 2, c.box, c.mode, c.alpha);
      kept.image(std::shared_ptr<const Bitmap>(bitmap), 2, c.box, c.mode, c.alpha);
      int worst = 0;
      for (int y = 0; y < direct.pixelHeight(); ++y)
        for (int x = 0; x < direct.pixelWidth(); ++x) {
          uint32_t a = direct.pixel(x, y), b = kept.pixel(x, y);
          for (int shift = 0; shift < 32; shift += 8)
            worst = std::max(worst, std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)));
        }
      // A sixteenth of a pixel of shift and 8-bit rounding at most.
      EXPECT_LE(worst, 8) << c.name << " round " << round;
    }
  }
}

// Boxes wholly outside the surface or the clip are known not to show; anything touching them may.
TEST(Canvas, MayShowFollowsTheSurfaceTheClipAndTheTransform) {
  Canvas c(100, 50, 2);
  EXPECT_TRUE(c.mayShow({10, 10, 20, 20}));
  EXPECT_TRUE(c.mayShow({-20, -20, 25, 25}));      // overlaps the corner
  EXPECT_FALSE(c.mayShow({100 + 5, 0, 100, 50}));  // the next page to the right
  EXPECT_FALSE(c.mayShow({0, -60, 100, 50}));
  c.save();
  c.clip({20, 10, 30, 20});
  EXPECT_FALSE(c.mayShow({60, 10, 20, 20}));  // on the surface, outside the clip
  EXPECT_TRUE(c.mayShow({45, 25, 20, 20}));
  c.translate(100, 0);  // a scrolled-in page: its own coordinates start off the clip
  EXPECT_TRUE(c.mayShow({-60, 10, 20, 20}));
  EXPECT_FALSE(c.mayShow({0, 10, 20, 20}));
  c.restore();
  c.rotate(M_PI / 2);  // x along the screen's y: (0, -30) lands at (30, 0)
  EXPECT_TRUE(c.mayShow({5, -40, 10, 20}));
  EXPECT_FALSE(c.mayShow({5, 10, 10, 20}));  // left of the surface
}

TEST(Canvas, CornerRadiusClipsAndBordersStayInside) {
  Canvas canvas(100, 100);
  canvas.clear({1, 1, 1, 1});
  canvas.fill({0, 0, 100, 100}, {0, 0, 1, 1}, 30);
  EXPECT_EQ(unpack(canvas.pixel(1, 1)).b, 255);  // corner left white
  EXPECT_EQ(unpack(canvas.pixel(1, 1)).r, 255);
  EXPECT_EQ(unpack(canvas.pixel(100, 100)).r, 0);  // middle blue
  canvas.stroke({10, 10, 80, 80}, {0, 0, 0, 1}, 2);
  EXPECT_EQ(unpack(canvas.pixel(21, 100)).b, 0);    // inside the left edge: black
  EXPECT_EQ(unpack(canvas.pixel(18, 100)).b, 255);  // outside it: still blue
}

TEST(Canvas, WritesPngAndReportsAnUnwritablePath) {
  Canvas canvas(10, 10);
  canvas.clear({0, 1, 0, 1});
  auto path = std::filesystem::temp_directory_path() / "rg_canvas_test.png";
  ASSERT_TRUE(canvas.writePng(path.string()));
  EXPECT_GT(std::filesystem::file_size(path), 60u);
  std::filesystem::remove(path);
  Error error;
  EXPECT_FALSE(canvas.writePng("/nonexistent-folder/x.png", &error));
  EXPECT_FALSE(error.description.empty());
  Bitmap empty;
  EXPECT_FALSE(writePng(empty, path.string(), &error));
}

}  // namespace
}  // namespace rg::render
