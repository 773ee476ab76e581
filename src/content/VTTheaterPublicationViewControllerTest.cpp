// The e-magazine tab against the sandbox (15 magazines): two per row and paging, a download with
// progress, pause and resume from the bytes held, the file appearing in "TheaterPDF" only when
// complete, opening it in the PDF viewer, a cut-off download, a file larger than a magazine can
// be, and file names from addresses.
#include "src/content/VTTheaterPublicationViewController.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <thread>

#include "platform/foundation/Paths.h"
#include "platform/net/StreamingTransport.h"
#include "platform/testing/RawAnswerServer.h"
#include "sandbox/StaticFiles.h"
#include "src/content/VTTheaterViewController.h"
#include "src/content/testing/ContentScreenTest.h"

using namespace rg;

namespace {

TEST(MagazineFileNames, LastComponentWhenSafeElseTheAddressDigest) {
  EXPECT_EQ(VTTheaterPublicationViewController::fileNameForUrl("http://h/static/magazine1.pdf"),
            "magazine1.pdf");
  EXPECT_EQ(VTTheaterPublicationViewController::fileNameForUrl("http://h/static/m.pdf?x=1"),
            "m.pdf");
  for (const std::string bad :
       {"http://h/static/", "http://h/static/..", "http://h/a%2F..%2Fb.pdf", "http://h/a\\b.pdf"}) {
    const std::string name = VTTheaterPublicationViewController::fileNameForUrl(bad);
    EXPECT_EQ(name.size(), 36u) << bad;
    EXPECT_EQ(name.substr(32), ".pdf") << bad;
  }
}

// Sends the magazines' files to a server of the test's own (the same path there), the rest on to
// the sandbox.
class MagazineDetour final : public net::StreamingHttpTransport {
 public:
  MagazineDetour(std::shared_ptr<net::StreamingHttpTransport> inner, std::string base)
      : inner_(std::move(inner)), base_(std::move(base)) {}
  std::optional<net::HttpResponse> send(const net::HttpRequest& request, Error* error,
                                        const std::atomic<bool>* cancelled) override {
    return inner_->send(detoured(request), error, cancelled);
  }
  std::optional<net::HttpResponse> sendStreaming(const net::HttpRequest& request, Error* error,
                                                 const std::atomic<bool>* cancelled,
                                                 const Streaming& streaming) override {
    return inner_->sendStreaming(detoured(request), error, cancelled, streaming);
  }

 private:
  net::HttpRequest detoured(net::HttpRequest request) const {
    if (request.url.ends_with(".pdf"))
      request.url = base_ + request.url.substr(request.url.rfind('/'));
    return request;
  }
  std::shared_ptr<net::StreamingHttpTransport> inner_;
  std::string base_;
};

class MagazineTest : public contenttest::ContentScreenTest {
 protected:
  std::shared_ptr<VTTheaterPublicationViewController> open(rg::testing::UIDriver& driver) {
    home = make<VTTheaterViewController>("VTTheaterStoryboard", "VTTheaterViewController");
    nav = driver.startInNavigation(home);
    driver.settle();
    EXPECT_TRUE(driver.tap(home->tabButton(243)));
    driver.advance(0.6);
    auto magazines =
        std::dynamic_pointer_cast<VTTheaterPublicationViewController>(home->viewControllers()[3]);
    EXPECT_TRUE(until(
        driver, [&] { return !magazines->infoArray().empty() && magazines->huds().empty(); }));
    return magazines;
  }
  std::shared_ptr<View> slot(VTTheaterPublicationViewController& m, int row, int s) {
    m.table()->scrollToRowAtIndexPath({0, row}, TableViewScrollPosition::Top, false);
    auto cell = m.table()->cellForRowAtIndexPath({0, row});
    return cell ? cell->contentView()->viewWithTag(160 + s) : nullptr;
  }
  // Each magazine's download look, read row by row as the table makes the rows (cells reused):
  // "not fetched", "downloading", "paused" or "on the device", with the percentage shown and
  // the share of the track the bar covers.
  std::map<size_t, std::string> looks(rg::testing::UIDriver& driver,
                                      VTTheaterPublicationViewController& m) {
    std::map<size_t, std::string> out;
    const int rows = static_cast<int>((m.infoArray().size() + 1) / 2);
    for (int r = 0; r < rows; ++r) {
      auto cell = [&] {
        m.table()->scrollToRowAtIndexPath({0, r}, TableViewScrollPosition::Top, false);
        driver.settle();
        return m.table()->cellForRowAtIndexPath({0, r});
      }();
      for (int s = 0; s < 2 && cell; ++s) {
        auto slot = cell->contentView()->viewWithTag(160 + s);
        if (!slot || slot->isHidden()) continue;
        auto button = std::dynamic_pointer_cast<Button>(slot->viewWithTag(242));
        auto percent = std::dynamic_pointer_cast<Label>(slot->viewWithTag(243));
        // The progress bar is 244; its container is the track.
        auto bar = slot->viewWithTag(244);
        View* track = bar ? bar->superview() : nullptr;
        if (!button || !percent || !bar || !track || track == slot.get()) continue;
        std::string look;
        if (percent->isHidden()) {
          look = "on the device";
        } else {
          auto image = button->imageForState(ControlStateNormal);
          look = button->isSelected()                                               ? "downloading"
                 : image && image->name() == "Theater_download_start_button_normal" ? "paused"
                                                                                    : "not fetched";
          if (!percent->text().empty()) look += " " + percent->text();
          const double covered = bar->frame().size.width / track->bounds().size.width * 100;
          if (covered > 0) look += " (bar " + std::to_string(std::lround(covered)) + "%)";
        }
        out[static_cast<size_t>(r * 2 + s)] = look;
      }
    }
    return out;
  }
  std::shared_ptr<VTTheaterViewController> home;
  std::shared_ptr<NavigationController> nav;
};

// Rows are made again from reused cells by scrolling and by "查看更多" while a magazine
// downloads: each row looks as its own magazine's download stands, the progress and the end
// show on the downloading magazine's row only, and its button pauses its one download.
TEST_F(MagazineTest, EachRowLooksAsItsMagazinesDownloadStandsWheneverItIsMade) {
  startSandbox();
  constexpr size_t kHeldAt = 1u << 20;
  sandbox->holdTransfers("magazine1.pdf", kHeldAt);
  rg::testing::UIDriver driver;
  auto m = open(driver);
  const std::string folder = VTTheaterPublicationViewController::getTheaterPDFPath();
  ASSERT_TRUE(driver.tap(slot(*m, 0, 0)->viewWithTag(242)));
  ASSERT_TRUE(until(driver, [&] {
    auto it = m->requestDic().find("magazine1.pdf");
    return it != m->requestDic().end() && it->second->bytesSoFar() == int64_t(kHeldAt);
  }));
  driver.settle();
  const float share =
      static_cast<float>(kHeldAt) /
      static_cast<float>(rg::sandbox::staticFiles().at("magazine1.pdf").bytes.size()) * 100.0f;
  char held[16];
  std::snprintf(held, sizeof held, "%.0f%%", static_cast<double>(share));
  const std::string at = std::string(held) + " (bar " + std::string(held) + ")";

  std::map<size_t, std::string> expected;
  for (size_t i = 0; i < 10; ++i) expected[i] = "not fetched";
  expected[0] = "downloading " + at;
  EXPECT_EQ(looks(driver, *m), expected);
  m->table()->scrollToRowAtIndexPath({0, 5}, TableViewScrollPosition::Bottom, false);
  driver.settle();
  ASSERT_TRUE(driver.tapRow(m->table(), {0, 5}));
  ASSERT_TRUE(until(driver, [&] { return m->infoArray().size() == 15u; }));
  for (size_t i = 10; i < 15; ++i) expected[i] = "not fetched";
  EXPECT_EQ(looks(driver, *m), expected);

  // Its button, in whichever cell shows it now, pauses the one download of the file.
  ASSERT_TRUE(driver.tap(slot(*m, 0, 0)->viewWithTag(242)));
  EXPECT_EQ(m->requestDic().size(), 0u);
  expected[0] = "paused " + at;
  EXPECT_EQ(looks(driver, *m), expected);

  // Resumed from the bytes held, it ends on its own row. It is held again further on while its
  // one request is read: unheld, the rest could arrive within the tap.
  sandbox->holdTransfers("magazine1.pdf", 2 * kHeldAt);
  m->table()->scrollToRowAtIndexPath({0, 7}, TableViewScrollPosition::Bottom, false);
  driver.settle();
  ASSERT_TRUE(driver.tap(slot(*m, 0, 0)->viewWithTag(242)));
  EXPECT_EQ(m->requestDic().size(), 1u);
  sandbox->releaseTransfers("magazine1.pdf");
  m->table()->scrollToRowAtIndexPath({0, 7}, TableViewScrollPosition::Bottom, false);
  ASSERT_TRUE(until(driver, [&] {
    return std::filesystem::exists(folder + "/magazine1.pdf") && m->requestDic().empty();
  }));
  driver.settle();
  expected[0] = "on the device";
  EXPECT_EQ(looks(driver, *m), expected);
}

TEST_F(MagazineTest, TwoPerRowAndTheSecondPageEndsWithAHalfRow) {
  startSandbox();
  rg::testing::UIDriver driver;
  auto m = open(driver);
  EXPECT_EQ(m->infoArray().size(), 10u);
  EXPECT_EQ(m->table()->numberOfRowsInSection(0), 6);
  EXPECT_EQ(m->table()->rectForRowAtIndexPath({0, 0}).size.height, 210);
  EXPECT_EQ(m->table()->rectForRowAtIndexPath({0, 5}).size.height, 44);
  m->table()->scrollToRowAtIndexPath({0, 5}, TableViewScrollPosition::Bottom, false);
  driver.settle();
  ASSERT_TRUE(driver.tapRow(m->table(), {0, 5}));
  ASSERT_TRUE(until(driver, [&] { return m->infoArray().size() == 15u; }));
  EXPECT_EQ(m->table()->numberOfRowsInSection(0), 8);
  auto lastRight = slot(*m, 7, 1);
  ASSERT_TRUE(lastRight);
  EXPECT_TRUE(lastRight->isHidden());
  EXPECT_FALSE(slot(*m, 7, 0)->isHidden());
}

// A title longer than its strip ends in "…" until it is scrolled to its end; a magazine without a
// cover shows the default one, also in a row that showed another magazine's cover before.
TEST_F(MagazineTest, ALongTitleEndsInAnEllipsisAndAMissingCoverShowsTheDefault) {
  startSandbox();
  rg::testing::UIDriver driver;
  auto m = open(driver);
  auto third = slot(*m, 1, 0), fourth = slot(*m, 1, 1);
  ASSERT_TRUE(third && fourth);
  driver.settle();
  auto title = std::dynamic_pointer_cast<Label>(third->viewWithTag(241));
  ASSERT_TRUE(title);
  ASSERT_EQ(title->text(), "银幕港月刊 特别策划：年度十佳影片回顾与展望合辑");
  auto strip = std::dynamic_pointer_cast<ScrollView>(title->superview()->shared_from_this());
  ASSERT_TRUE(strip);
  auto more = driver.findAllByText("…");
  ASSERT_EQ(more.size(), 1u);
  EXPECT_TRUE(more.front()->isDescendantOfView(third.get()));
  // The "…" follows the strip, not laid over its text.
  EXPECT_GE(more.front()->frame().minX(), strip->frame().maxX());
  strip->setContentOffset(strip->maximumContentOffset());
  driver.settle();
  EXPECT_TRUE(driver.findAllByText("…").empty());

  auto cover = [](const std::shared_ptr<View>& slot) {
    auto view = std::dynamic_pointer_cast<ImageView>(slot->viewWithTag(240));
    return view && view->image() ? view->image()->name() : std::string("<none>");
  };
  EXPECT_EQ(cover(fourth), "Theater_small_default_image");
  // The rows reused for magazines with covers and back, the late pictures in: still the default.
  m->table()->scrollToRowAtIndexPath({0, 4}, TableViewScrollPosition::Top, false);
  driver.settle();
  fourth = slot(*m, 1, 1);
  driver.idle(1);
  EXPECT_EQ(cover(fourth), "Theater_small_default_image");
}

TEST_F(MagazineTest, DownloadShowsProgressPausesResumesAndOpensWhenComplete) {
  startSandbox();
  // The transfer stops at its first megabyte until the test lets it go on, so the pause below
  // always finds it under way.
  sandbox->holdTransfers("magazine1.pdf", 1u << 20);
  rg::testing::UIDriver driver;
  auto m = open(driver);
  const std::string folder = VTTheaterPublicationViewController::getTheaterPDFPath();
  EXPECT_EQ(folder, paths::join(paths::cachesDir(), "TheaterPDF"));
  auto first = slot(*m, 0, 0);
  auto button = std::dynamic_pointer_cast<Button>(first->viewWithTag(242));
  auto percent = std::dynamic_pointer_cast<Label>(first->viewWithTag(243));
  auto bar = first->viewWithTag(244);
  ASSERT_TRUE(button && percent && bar);
  View* track = bar->superview();
  ASSERT_TRUE(track && track != first.get());
  EXPECT_FALSE(percent->isHidden());

  ASSERT_TRUE(driver.tap(button));
  EXPECT_TRUE(button->isSelected());
  EXPECT_EQ(button->imageForState(ControlStateNormal)->name(),
            "Theater_download_pause_button_normal");
  ASSERT_EQ(m->requestDic().count("magazine1.pdf"), 1u);
  // Held by the server, and what came before the hold shown: the progress reaches the screen by
  // the main loop, later than the server holds the rest.
  ASSERT_TRUE(until(driver, [&] {
    return sandbox->heldTransfers("magazine1.pdf") == 1 && !percent->text().empty();
  }));
  driver.advance(0.5);  // the first page's overlay has faded, however fast the answers came
  snapshot(*driver.window(), "theater-home-magazines-downloading");
  // Paused: nothing in the folder.
  ASSERT_TRUE(driver.tap(button));
  sandbox->releaseTransfers("magazine1.pdf");
  EXPECT_FALSE(std::filesystem::exists(folder + "/magazine1.pdf"));
  EXPECT_FALSE(button->isSelected());
  EXPECT_EQ(button->imageForState(ControlStateNormal)->name(),
            "Theater_download_start_button_normal");
  EXPECT_EQ(m->requestDic().count("magazine1.pdf"), 0u);
  ASSERT_TRUE(driver.tap(button));
  // Resumed from the bytes held: the file appears complete.
  ASSERT_TRUE(until(driver, [&] { return std::filesystem::exists(folder + "/magazine1.pdf"); }));
  driver.settle();
  EXPECT_EQ(percent->text(), "100%");
  EXPECT_TRUE(percent->isHidden());
  EXPECT_TRUE(track->isHidden());
  EXPECT_FALSE(button->imageForState(ControlStateNormal));
  EXPECT_GT(std::filesystem::file_size(folder + "/magazine1.pdf"), 3u << 20);

  ASSERT_TRUE(driver.tap(button));
  driver.advance(1);
  auto viewer = std::dynamic_pointer_cast<kits::PdfViewController>(driver.visibleScreen());
  ASSERT_TRUE(viewer);
  ASSERT_TRUE(viewer->document());
  EXPECT_EQ(viewer->modalTransitionStyle(), ModalTransitionStyle::CrossDissolve);
  driver.advance(1);
  snapshot(*driver.window(), "magazine-pdf-viewer");
  ASSERT_TRUE(driver.tap(viewer->doneButton()));
  driver.advance(1);
  EXPECT_FALSE(std::dynamic_pointer_cast<kits::PdfViewController>(driver.visibleScreen()));
}

// A magazine is bound by what a magazine can be: a file declared a byte larger fails as a
// download with none of it kept; one declared exactly that large is taken in (here it breaks off
// early, and what came is kept to resume from).
TEST_F(MagazineTest, AFileLargerThanAMagazineCanBeFailsWithNoneOfItKept) {
  startSandbox();
  rg::testing::RawAnswerServer raw;
  net::HttpClient::shared().setTransport(std::make_shared<MagazineDetour>(
      transport, "http://127.0.0.1:" + std::to_string(raw.port())));
  rg::testing::UIDriver driver;
  auto m = open(driver);
  const std::string folder = VTTheaterPublicationViewController::getTheaterPDFPath();
  const std::string start = "%PDF-1.4\n" + std::string(1000, '%');
  const int64_t bound = VTTheaterPublicationViewController::kMaxMagazineBytes;
  struct Case {
    const char* name;
    int slot;
    const char* file;
    int64_t declared;
    size_t kept;
  } cases[] = {
      {"a byte larger than a magazine can be", 0, "magazine1.pdf", bound + 1, 0},
      {"as large as a magazine can be", 1, "magazine2.pdf", bound, start.size()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    raw.setAnswer("HTTP/1.1 200 OK\r\nContent-Type: application/pdf\r\nContent-Length: " +
                  std::to_string(c.declared) + "\r\nConnection: close\r\n\r\n" + start);
    ASSERT_TRUE(driver.tap(slot(*m, 0, c.slot)->viewWithTag(242)));
    ASSERT_EQ(m->requestDic().count(c.file), 1u);
    auto download = m->requestDic().at(c.file);
    ASSERT_TRUE(until(driver, [&] { return download->state() == net::Download::State::Failed; }));
    EXPECT_FALSE(std::filesystem::exists(folder + "/" + c.file));
    std::error_code ec;
    const auto held = std::filesystem::file_size(download->partialPath(), ec);
    EXPECT_EQ(ec ? 0 : held, c.kept);
  }
  EXPECT_EQ(raw.requests(), 2);
}

TEST_F(MagazineTest, AFileAlreadyThereOpensAtTheFirstTapAndACutDownloadLeavesNoFile) {
  startSandbox();
  const std::string folder = VTTheaterPublicationViewController::getTheaterPDFPath();
  // Magazine 2's file was fetched by an earlier run (a download is tested above; the large
  // magazines arrive at a slow line's pace): its row shows it on the device.
  ASSERT_TRUE(paths::createDirectories(folder));
  ASSERT_TRUE(paths::writeFileAtomically(folder + "/magazine2.pdf",
                                         rg::sandbox::staticFiles().at("magazine2.pdf").bytes));

  rg::testing::UIDriver again;
  auto m2 = open(again);
  auto reopened = slot(*m2, 0, 1);
  auto plain = std::dynamic_pointer_cast<Button>(reopened->viewWithTag(242));
  EXPECT_TRUE(reopened->viewWithTag(243)->isHidden());
  EXPECT_FALSE(plain->imageForState(ControlStateNormal));
  ASSERT_TRUE(again.tap(plain));
  again.advance(1);
  EXPECT_TRUE(std::dynamic_pointer_cast<kits::PdfViewController>(again.visibleScreen()));
  ASSERT_TRUE(again.tap(
      std::dynamic_pointer_cast<kits::PdfViewController>(again.visibleScreen())->doneButton()));
  again.advance(1);
  again.settle();

  // Magazine 15 is cut off at its middle on every attempt: it stays "downloading" with no file.
  ASSERT_TRUE(again.tapRow(m2->table(), {0, 5}));
  ASSERT_TRUE(until(again, [&] { return m2->infoArray().size() == 15u; }));
  auto last = slot(*m2, 7, 0);
  auto cut = std::dynamic_pointer_cast<Button>(last->viewWithTag(242));
  ASSERT_TRUE(again.tap(cut));
  ASSERT_EQ(m2->requestDic().count("magazine_cut.pdf"), 1u);
  auto attempt = m2->requestDic().at("magazine_cut.pdf");
  ASSERT_TRUE(until(again, [&] { return attempt->state() == net::Download::State::Failed; }));
  again.settle();
  EXPECT_TRUE(cut->isSelected());
  EXPECT_FALSE(last->viewWithTag(243)->isHidden());
  EXPECT_FALSE(std::filesystem::exists(folder + "/magazine_cut.pdf"));
  EXPECT_EQ(m2->requestDic().count("magazine_cut.pdf"), 1u);
}

}  // namespace
