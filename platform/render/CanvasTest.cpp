#include "platform/render/Canvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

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

// A one-line text in a box as wide as it measures (a label or button title sized to its text) is
// drawn whole at every scale the window may take, as at the measuring scale; a box narrower than
// that still cuts it. What is drawn is read back as a person reads it.
TEST(Canvas, ATextMeasuredToFitIsDrawnWholeAtEveryWindowScale) {
  struct Case {
    const char* name;
    std::string text;
    double fontSize;
    bool bold;
    TextAlign align;
    double narrower;  // points taken off the measured width
  };
  const Case cases[] = {
      {"a seat chip", "2排5号", 10, false, TextAlign::Center, 0},
      {"a wide seat chip", "12排15号", 10, false, TextAlign::Center, 0},
      {"a round button", "QQ", 13, false, TextAlign::Center, 0},
      {"bold, left", "银幕港天河影城 ￥45.00", 17, true, TextAlign::Left, 0},
      {"narrower: cut", "12排15号", 10, false, TextAlign::Center, 8},
  };
  for (const Case& c : cases) {
    TextStyle style;
    style.fontSize = c.fontSize;
    style.bold = c.bold;
    style.align = c.align;
    const double width = measureText(c.text, style, 0).width - c.narrower;
    for (int quarters = 2; quarters <= 12; ++quarters) {  // 0.5 to 3, as the window resizes
      const double scale = quarters / 4.0;
      Canvas canvas(120, 30, scale);
      canvas.recordShownTexts();
      canvas.text(c.text, {3, 3, width, 24}, style);
      ASSERT_EQ(canvas.shownTexts().size(), 1u);
      const std::string& shown = canvas.shownTexts()[0].shown;
      if (c.narrower > 0) {
        EXPECT_NE(shown, c.text) << c.name << " at scale " << scale;
        EXPECT_NE(shown.find("…"), std::string::npos) << c.name << " at scale " << scale;
      } else {
        EXPECT_EQ(shown, c.text) << c.name << " at scale " << scale;
      }
    }
  }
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

// A 23 x 17 picture of varied colours, every third pixel half transparent (premultiplied).
std::shared_ptr<Bitmap> mixedPicture() {
  auto picture = std::make_shared<Bitmap>();
  picture->width = 23;
  picture->height = 17;
  for (int i = 0; i < picture->width * picture->height; ++i) {
    uint32_t a = i % 3 ? 0xffu : 0x60u, v = (i * 37) % (a + 1);
    picture->pixels.push_back(a << 24 | v << 16 | ((v * 5) % (a + 1)) << 8 | (a - v));
  }
  return picture;
}

bool samePixels(const Canvas& a, const Canvas& b) {
  if (a.pixelWidth() != b.pixelWidth() || a.pixelHeight() != b.pixelHeight()) return false;
  for (int y = 0; y < a.pixelHeight(); ++y)
    for (int x = 0; x < a.pixelWidth(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y)) return false;
  return true;
}

// A picture at device size copied straight onto the surface (within a square clip on whole
// pixels) gives exactly the pixels cairo gives for it. The reference adds a clip off whole pixels
// that encloses everything, which leaves the drawing to cairo.
TEST(Canvas, PicturesCopiedDirectlyMatchCairosDrawing) {
  const auto picture = mixedPicture();
  std::shared_ptr<const Bitmap> shared = picture;
  struct Case {
    const char* name;
    Box box;
    std::optional<Box> clip;
  };
  for (const Case& c :
       {Case{"no clip, sub-pixel place", {3.3, 5.7, 11.1, 9.45}, std::nullopt},
        Case{"cut by a clip on whole pixels", {4.2, 4.9, 20, 16}, Box{6, 6, 9.5, 7}},
        Case{"partly off the surface", {-5.1, 30.3, 12, 10}, std::nullopt},
        Case{"outside the clip", {30, 30, 8, 8}, Box{0, 0, 10, 10}},
        Case{"in a translated clip", {1.7, 2.2, 9, 9}, Box{0.5, 0.5, 6, 6}}}) {
    Canvas direct(48, 40), byCairo(48, 40);
    for (Canvas* canvas : {&direct, &byCairo}) {
      canvas->clear({0.2, 0.4, 0.9, 1});
      canvas->translate(1.5, 0.5);
      if (c.clip) canvas->clip(*c.clip);
      if (canvas == &byCairo) {
        canvas->clip({-20.25, -20.25, 90, 90});
        EXPECT_FALSE(canvas->wholePixelClip(nullptr));
      }
      for (int round = 0; round < 2; ++round)  // the second draw reads the kept copy
        canvas->image(shared, 2, c.box, ContentMode::ScaleToFill);
    }
    EXPECT_TRUE(samePixels(direct, byCairo)) << c.name;
  }
}

// A picture at device size on whole pixels is drawn from its own pixels, not a kept copy: it
// must land exactly where cairo puts it, pixel for pixel, also when drawn again and when clipped.
TEST(Canvas, PicturesAtDeviceSizeOnWholePixelsAreTheirOwnPixels) {
  const auto picture = mixedPicture();
  std::shared_ptr<const Bitmap> shared = picture;
  for (const std::optional<Box>& clip :
       {std::optional<Box>{}, std::optional<Box>{Box{3, 3, 6, 5}}}) {
    Canvas kept(48, 40), direct(48, 40);
    for (Canvas* canvas : {&kept, &direct}) {
      canvas->clear({0.2, 0.4, 0.9, 1});
      canvas->translate(1.5, 0.5);  // the picture's corner lands on device pixel (8, 7)
      if (clip) canvas->clip(*clip);
    }
    for (int round = 0; round < 2; ++round)  // the second draw finds the entry kept
      kept.image(shared, 2, {2.5, 3, 11.5, 8.5}, ContentMode::ScaleToFill);
    direct.image(*picture, 2, {2.5, 3, 11.5, 8.5}, ContentMode::ScaleToFill);
    direct.image(*picture, 2, {2.5, 3, 11.5, 8.5}, ContentMode::ScaleToFill);
    EXPECT_TRUE(samePixels(kept, direct)) << (clip ? "clipped" : "whole");
  }
  Canvas c(48, 40);
  c.clear({0, 0, 0, 1});
  c.translate(1.5, 0.5);
  c.image(shared, 2, {2.5, 3, 11.5, 8.5}, ContentMode::ScaleToFill);
  EXPECT_EQ(c.pixel(8 + 1, 7 + 0), picture->pixels[1]);  // opaque pixels come through unchanged
  EXPECT_EQ(c.pixel(8 + 21, 7 + 16), picture->pixels[16 * 23 + 21]);
}

// The clip is known as a rectangle only while it is one, square, on whole device pixels.
TEST(Canvas, WholePixelClipIsKnownOnlyForSquareClipsOnWholePixels) {
  Canvas c(100, 50, 2);
  Box area;
  ASSERT_TRUE(c.wholePixelClip(&area));  // the surface
  EXPECT_EQ(area.w, 100);
  EXPECT_EQ(area.h, 50);
  c.save();
  c.clip({10, 5, 30.5, 20});
  ASSERT_TRUE(c.wholePixelClip(&area));
  EXPECT_DOUBLE_EQ(area.x, 10);
  EXPECT_DOUBLE_EQ(area.w, 30.5);
  c.translate(10, 0);
  ASSERT_TRUE(c.wholePixelClip(&area));
  EXPECT_DOUBLE_EQ(area.x, 0);  // in the current coordinates
  c.save();
  c.clip({0.25, 0, 10, 10});  // half a device pixel
  EXPECT_FALSE(c.wholePixelClip(&area));
  c.restore();
  EXPECT_TRUE(c.wholePixelClip(&area));
  c.save();
  c.clip({0, 0, 10, 10}, 3);  // rounded corners
  EXPECT_FALSE(c.wholePixelClip(&area));
  c.restore();
  c.beginGroup();
  c.clip({1, 1, 5, 5});
  ASSERT_TRUE(c.wholePixelClip(&area));
  EXPECT_DOUBLE_EQ(area.x, 1);
  c.endGroup(1);
  ASSERT_TRUE(c.wholePixelClip(&area));
  EXPECT_DOUBLE_EQ(area.w, 30.5);
  c.rotate(0.3);
  EXPECT_FALSE(c.wholePixelClip(&area));
  c.restore();
  ASSERT_TRUE(c.wholePixelClip(&area));
  EXPECT_EQ(area.w, 100);
}

// A canvas keeps laid-out texts: whatever it drew before, a text comes out as on a fresh canvas,
// for another text, style, width or scale in the same box, and after more texts than it keeps.
TEST(Canvas, KeptTextsDrawAsOnAFreshCanvas) {
  struct Case {
    const char* name;
    std::string text;
    double fontSize, width, scale;
    TextAlign align;
  };
  const Case cases[] = {
      {"another text", "乙丙 B", 14, 150, 1, TextAlign::Left},
      {"the same text larger", "甲 A", 20, 150, 1, TextAlign::Left},
      {"narrower: cut with an ellipsis", "甲 A 甲 A 甲 A 甲 A", 14, 40, 1, TextAlign::Left},
      {"centred", "甲 A", 14, 150, 1, TextAlign::Center},
      {"drawn scaled", "甲 A", 14, 150, 1.5, TextAlign::Left},
  };
  TextStyle first;
  first.fontSize = 14;
  for (const Case& c : cases) {
    Canvas kept(200, 60), fresh(200, 60);
    kept.clear({1, 1, 1, 1});
    kept.text("甲 A", {10, 10, 150, 30}, first);
    kept.clear({1, 1, 1, 1});
    fresh.clear({1, 1, 1, 1});
    TextStyle style;
    style.fontSize = c.fontSize;
    style.align = c.align;
    for (Canvas* canvas : {&kept, &fresh}) {
      canvas->save();
      canvas->scaleBy(c.scale, c.scale);
      canvas->text(c.text, {10, 10, c.width, 30}, style);
      canvas->restore();
    }
    EXPECT_TRUE(samePixels(kept, fresh)) << c.name;
  }
  Canvas kept(200, 60), fresh(200, 60);
  for (int i = 0; i < 600; ++i) kept.text(std::to_string(i), {10, 10, 150, 30}, first);
  kept.clear({1, 1, 1, 1});
  fresh.clear({1, 1, 1, 1});
  kept.text("甲 A", {10, 10, 150, 30}, first);
  fresh.text("甲 A", {10, 10, 150, 30}, first);
  EXPECT_TRUE(samePixels(kept, fresh));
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

// A picture known not to show leaves every pixel as it was when drawn; one that may show does
// reach the surface here (the filter's spill past a grown or off-pixel picture is real). A picture
// copied pixel for pixel right beside the surface (the next page of a paged view) does not show.
TEST(Canvas, MayShowPictureKnowsWhereAPictureReaches) {
  struct Case {
    const char* name;
    int width, height;
    double scale;
    Box box;
    ContentMode mode;
    bool shows;
  };
  for (const Case& c : {
           Case{"the next page, copied",
                200,
                100,
                2,
                {100, 0, 100, 50},
                ContentMode::ScaleToFill,
                false},
           Case{"the page above, copied",
                200,
                20,
                2,
                {0, -10, 100, 10},
                ContentMode::ScaleToFill,
                false},
           Case{"the next page, grown",
                100,
                50,
                1,
                {100, 0, 100, 50},
                ContentMode::ScaleToFill,
                true},
           Case{"the next page half a pixel away",
                200,
                100,
                2,
                {100.25, 0, 100, 50},
                ContentMode::ScaleToFill,
                false},
           Case{"one device pixel over the edge",
                200,
                100,
                2,
                {99.5, 0, 100, 50},
                ContentMode::ScaleToFill,
                true},
           Case{"centred, larger than its box",
                100,
                100,
                2,
                {110, 0, 10, 10},
                ContentMode::Center,
                true},
           Case{"filling a box off the surface",
                400,
                100,
                2,
                {100, 0, 50, 50},
                ContentMode::ScaleAspectFill,
                false},
       }) {
    auto bitmap = std::make_shared<Bitmap>();
    bitmap->width = c.width;
    bitmap->height = c.height;
    bitmap->pixels.assign(size_t(c.width) * c.height, 0xff204080u);
    Canvas drawn(100, 50, 2), untouched(100, 50, 2);
    drawn.clear({1, 1, 1, 1});
    untouched.clear({1, 1, 1, 1});
    EXPECT_EQ(drawn.mayShowPicture(c.width, c.height, c.scale, c.box, c.mode), c.shows) << c.name;
    drawn.image(std::shared_ptr<const Bitmap>(bitmap), c.scale, c.box, c.mode);
    EXPECT_EQ(!samePixels(drawn, untouched), c.shows) << c.name;
  }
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
