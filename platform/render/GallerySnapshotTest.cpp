// The gallery's check: a snapshot of a picture the gallery holds passes only while the record
// beside it lists the texts the window shows, numbers aside; a redraw writes both.
#include "platform/render/testing/GallerySnapshot.h"

#include <gtest/gtest-spi.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/render/testing/RenderTestSupport.h"
#include "platform/testing/TempFolder.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace rg::render {
namespace {

namespace fs = std::filesystem;

class GallerySnapshotTest : public testing::ManualClockWindowTest {
 protected:
  void SetUp() override {
    ManualClockWindowTest::SetUp();
    // Kept so TearDown can put back the variable that snapshot overwrites.
    if (const char* update = std::getenv("REELGATE_UPDATE_SCREENS")) update_ = update;
    window_ = std::make_shared<Window>(Rect{0, 0, 320, 568});
    window_->makeKeyAndVisible();
    // drawStatusBar then returns early, so the clock-dependent time never appears.
    Application::shared().setStatusBarHidden(true);
  }
  void TearDown() override {
    if (update_)
      ::setenv("REELGATE_UPDATE_SCREENS", update_->c_str(), 1);
    else
      ::unsetenv("REELGATE_UPDATE_SCREENS");
    ManualClockWindowTest::TearDown();
  }
  // The window shows these texts, one label a row.
  void show(const std::vector<std::string>& rows) {
    // A copy, because removing a subview changes the list being walked; labels land at y 40, 80,
    // 120, each 30 high.
    const auto before = window_->subviews();
    for (const auto& v : before) v->removeFromSuperview();
    double y = 40;
    for (const auto& text : rows) {
      auto label = std::make_shared<Label>(Rect{20, y, 280, 30});
      label->setText(text);
      window_->addSubview(label);
      y += 40;
    }
  }
  // The failures one snapshot of the window reports, REELGATE_UPDATE_SCREENS as given.
  std::vector<std::string> snapshot(const std::string& built, const std::string& gallery,
                                    bool redraw) {
    // A redraw writes the gallery's picture and record as well as the built picture.
    if (redraw)
      ::setenv("REELGATE_UPDATE_SCREENS", "1", 1);
    else
      ::unsetenv("REELGATE_UPDATE_SCREENS");
    ::testing::TestPartResultArray reported;
    {
      ::testing::ScopedFakeTestPartResultReporter intercept(
          ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &reported);
      testing::writeGallerySnapshot(*window_, built, gallery, "goods-paid");
    }
    std::vector<std::string> out;
    out.reserve(reported.size());
    for (int i = 0; i < reported.size(); ++i)
      out.push_back(reported.GetTestPartResult(i).message());
    return out;
  }
  // The colour of the written picture at a window point (premultiplied ARGB), 0 when unreadable.
  static uint32_t pixelAt(const std::string& png, Point point) {
    std::ifstream in(png, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto bitmap = Bitmap::decode(bytes);
    if (!bitmap || bitmap->width < 320) return 0;
    const double scale = bitmap->width / 320.0;
    const int x = static_cast<int>(point.x * scale), y = static_cast<int>(point.y * scale);
    return bitmap->pixels[static_cast<size_t>(y) * bitmap->width + x];
  }
  std::optional<std::string> update_;
};

TEST_F(GallerySnapshotTest, APictureIsTakenOnceWhatFadesHasGone) {
  // A loaded list (white) under a loading overlay (black) a third of the way through fading out.
  auto list = std::make_shared<View>(Rect{0, 0, 320, 568});
  list->setBackgroundColor(::rg::Color::white());
  window_->addSubview(list);
  auto overlay = std::make_shared<View>(Rect{110, 234, 100, 100});
  overlay->setBackgroundColor(::rg::Color::black());
  window_->addSubview(overlay);
  bool gone = false;
  View::animate(
      0.3, [&] { overlay->setAlpha(0); },
      [&](bool) {
        overlay->removeFromSuperview();
        gone = true;
      });
  // A third of the 0.3-second fade: the overlay is still there, about two thirds opaque.
  advance(0.1);
  ASSERT_FALSE(gone);
  rg::testing::TempFolder gallery("rg-gallery"), built("rg-built");
  // The snapshot runs the fade to its end, whose completion removes the overlay, so the centre
  // reads plain white.
  EXPECT_TRUE(snapshot(built.path(), gallery.path(), false).empty());
  EXPECT_TRUE(gone);
  EXPECT_EQ(pixelAt(built.path() + "/goods-paid.png", {160, 284}), 0xFFFFFFFFu)
      << "the picture caught the overlay fading";

  // A spinner that turns for as long as anyone watches holds nothing: no time passes for it.
  LayerAnimation spin;
  spin.keyPath = "transform.rotation.z";
  spin.byValue = 6.28;
  spin.duration = 0.8;
  // 100000 turns of 0.8 seconds each would take 80000 seconds; the snapshot must not wait for
  // them.
  spin.repeatCount = 1e5;
  list->layer().addAnimation(spin, "spin");
  const double before = clock_->now();
  EXPECT_TRUE(snapshot(built.path(), gallery.path(), false).empty());
  EXPECT_EQ(clock_->now(), before);

  // A light a timer sweeps anew each second holds it only until the sweep under way ends.
  auto light = std::make_shared<View>(Rect{20, 10, 280, 2});
  window_->addSubview(light);
  auto sweep = [light] {
    Rect to = light->frame();
    // Toggles between y 10 and y 160 over one second; the repeating timer starts the next sweep
    // each second.
    to.origin.y = to.origin.y == 10 ? 160 : 10;
    View::animate(1, [&] { light->setFrame(to); });
  };
  sweep();
  auto timer = RunLoop::main().scheduleTimer(1, true, [sweep](Timer&) { sweep(); });
  advance(0.25);
  const double sweeping = clock_->now();
  EXPECT_TRUE(snapshot(built.path(), gallery.path(), false).empty());
  // A quarter second into a one-second sweep, the snapshot waits out the remaining 0.75 seconds
  // and not the timer's next sweep.
  EXPECT_NEAR(clock_->now(), sweeping + 0.75, 0.01);
  // Stops the repeating timer before the test ends.
  timer->invalidate();
}

TEST_F(GallerySnapshotTest, APictureFailsUnlessItsRecordListsWhatTheScreenShows) {
  // Each case redraws the gallery from drawn, optionally deletes the record or the picture, then
  // snapshots shown against it.
  const std::vector<std::string> paid = {"订单号：", "793561070980", "取货影院：",
                                         "银幕港天河影城"};
  struct Case {
    const char* name;
    std::vector<std::string> drawn, shown;  // in the picture; on the screen now
    bool recorded = true, inGallery = true;
    std::vector<std::string> failure;  // what the one failure says; empty: it passes
  } cases[] = {
      {"the screen as drawn", paid, paid, true, true, {}},
      {"other numbers",
       paid,
       {"订单号：", "411203378791", "取货影院：", "银幕港天河影城"},
       true,
       true,
       {}},
      {"a row the picture lacks",
       {"订单号：", "793561070980"},
       paid,
       true,
       true,
       {"goods-paid.png is behind the screen its test draws.",
        "The screen now shows, the picture does not:\n    \"取货影院：\"\n    \"银幕港天河影城\"\n",
        "Redraw it: REELGATE_UPDATE_SCREENS=1 ", "--gtest_filter=GallerySnapshotTest.",
        "goods-paid.txt"}},
      {"a row the screen no longer shows",
       {"订单号：", "793561070980", "取货影院：", "银幕港天河影城", "取货时间："},
       paid,
       true,
       true,
       {"The picture shows, the screen no longer does:\n    \"取货时间：\"\n"}},
      {"a word in place of a number",
       paid,
       {"订单号：", "无", "取货影院：", "银幕港天河影城"},
       true,
       true,
       {"The screen now shows, the picture does not:\n    \"无\"\n",
        "The picture shows, the screen no longer does:\n    \"#\"\n"}},
      {"no record beside the picture",
       paid,
       paid,
       false,
       true,
       {"goods-paid.png has no record beside it of what it shows."}},
      {"a picture the gallery does not hold", paid, {"订单号："}, true, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rg::testing::TempFolder gallery("rg-gallery"), built("rg-built");
    show(c.drawn);
    EXPECT_TRUE(snapshot(built.path(), gallery.path(), true).empty());
    EXPECT_TRUE(fs::exists(gallery.path() + "/goods-paid.png"));
    if (!c.recorded) fs::remove(gallery.path() + "/goods-paid.txt");
    if (!c.inGallery) fs::remove(gallery.path() + "/goods-paid.png");
    show(c.shown);
    const auto failures = snapshot(built.path(), gallery.path(), false);
    // The built picture is written whether or not the case fails.
    EXPECT_TRUE(fs::exists(built.path() + "/goods-paid.png"));
    if (c.failure.empty()) {
      EXPECT_TRUE(failures.empty()) << failures.front();
      continue;
    }
    // Each failing case must report exactly one failure containing every expected part.
    EXPECT_EQ(failures.size(), 1u);
    // Stops before indexing a failure that was not reported.
    if (failures.size() != 1) continue;
    for (const auto& part : c.failure)
      EXPECT_NE(failures[0].find(part), std::string::npos) << part << "\nin\n" << failures[0];
  }
}

}  // namespace
}  // namespace rg::render
