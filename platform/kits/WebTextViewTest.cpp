/*
 * Checks that parse keeps text and pictures while dropping elements that run or embed, and that a
 * loaded view fetches only absolute picture addresses, reports finished once after the call
 * returns, and lays out the picture and the content height. The fixture routes the shared HTTP
 * client through a fake transport that answers registered addresses and records each request.
 */
#include "platform/kits/WebTextView.h"

#include <gtest/gtest.h>

#include "platform/net/HttpClient.h"
#include "platform/net/ImageLoader.h"
#include "platform/testing/DataFolderTest.h"
#include "platform/testing/FakeHttpTransport.h"
#include "platform/testing/UIDriver.h"

namespace rg::kits {
namespace {

using Kind = WebTextBlock::Kind;

// A table of HTML inputs and the exact blocks expected; block equality compares kind, text,
// address and declared size.
TEST(WebTextViewParseTest, KeepsTextAndPicturesAndDropsWhatWouldRunOrEmbed) {
  struct Case {
    const char* name;
    const char* html;
    std::vector<WebTextBlock> blocks;
  } cases[] = {
      {"paragraphs and a picture",
       "<p>第一段  文字</p><img src=\"http://h/a.png\" width=\"300\" height=\"150\"><div>second\n "
       "line</div>",
       {{Kind::Text, "第一段 文字", {}, {}},
        {Kind::Picture, {}, "http://h/a.png", {300, 150}},
        {Kind::Text, "second line", {}, {}}}},
      {"script, style and iframe go with their insides",
       "<p>before<script>document.write('x')</script> after</p><style>p{}</style>"
       "<iframe src=\"http://evil/\">inside</iframe><object data=\"x\">obj</object>tail",
       {{Kind::Text, "before after", {}, {}}, {Kind::Text, "tail", {}, {}}}},
      {"line breaks and inline markup",
       "<b>粗</b>体<br/>next <a href=\"http://x\">link</a>",
       {{Kind::Text, "粗体\nnext link", {}, {}}}},
      {"broken markup is recovered",
       "<p>open <b>bold <i>both</p><p>Tom &amp; Jerry",
       {{Kind::Text, "open bold both", {}, {}}, {Kind::Text, "Tom & Jerry", {}, {}}}},
      {"empty", "", {}},
      {"a whole XHTML page",
       "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
       "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\"><html "
       "xmlns=\"http://www.w3.org/1999/xhtml\"><head><meta name=\"viewport\" "
       "content=\"width=device-width\"/>"
       "<title>t</title></head><body style=\"color:white\">新闻内容</body></html>",
       {{Kind::Text, "新闻内容", {}, {}}}},
  };
  // The case name is printed with any mismatch.
  for (auto& c : cases) EXPECT_EQ(WebTextView::parse(c.html), c.blocks) << c.name;

  std::optional<Color> color;
  // Declarations before color are skipped, and "#FF8010" splits into 255, 128, 16.
  WebTextView::parse("<html><body style=\"font-size:2px; color: #FF8010\">x</body></html>", &color);
  ASSERT_TRUE(color);
  EXPECT_EQ(*color, Color::rgb(255, 128, 16));
}

// Records the content height at each finish report, so a count other than one shows a missing or
// repeated report.
class Finished : public WebTextViewDelegate {
 public:
  void webViewDidFinishLoad(WebTextView& v) override { heights.push_back(v.contentHeight()); }
  std::vector<double> heights;
};

class WebTextViewTest : public rg::testing::DataFolderTest {
 protected:
  // Every request of the shared client goes to the fake transport for the length of the test.
  void SetUp() override {
    DataFolderTest::SetUp();
    driver = std::make_unique<rg::testing::UIDriver>();
    transport = std::make_shared<rg::testing::FakeHttpTransport>();
    net::HttpClient::shared().setTransport(transport);
  }
  void TearDown() override {
    // The transport is detached again so later tests do not see it.
    net::HttpClient::shared().setTransport(nullptr);
    driver.reset();
    DataFolderTest::TearDown();
  }
  std::unique_ptr<rg::testing::UIDriver> driver;
  std::shared_ptr<rg::testing::FakeHttpTransport> transport;
};

TEST_F(WebTextViewTest, ShowsTextAndLoadedPicturesThenReportsFinishedWithTheContentHeight) {
  auto screen = std::make_shared<ViewController>();
  auto web = std::make_shared<WebTextView>(Rect{0, 0, 320, 100});
  auto finished = std::make_shared<Finished>();
  web->setDelegate(finished);
  screen->view()->addSubview(web);
  driver->start(screen);

  // A 40 x 20 PNG, made through the image loader's own disk cache.
  auto bitmap = std::make_shared<Bitmap>(Bitmap{40, 20, std::vector<uint32_t>(800, 0xFF3366CC)});
  // Storing the bitmap and reading the disk file back yields PNG bytes; clearing the loader
  // afterwards leaves nothing of it cached.
  net::ImageLoader::shared().store(bitmap, "made", true);
  auto png = paths::readFile(net::ImageLoader::shared().diskPath("made"));
  ASSERT_TRUE(png);
  net::ImageLoader::shared().clear();
  // Only a.png has an answer; missing.png has none registered.
  transport->answer("http://pics/a.png", rg::testing::FakeHttpTransport::ok(*png, "image/png"));

  web->loadHTMLString(
      "<body style=\"color:white\"><p>活动详情</p><img src=\"http://pics/a.png\">"
      "<img src=\"http://pics/missing.png\"><img "
      "src=\"relative.png\"><script>alert(1)</script></body>");
  EXPECT_TRUE(finished->heights.empty());  // never during the call
  // The driver turns the main loop until the posted finish report arrives.
  ASSERT_TRUE(driver->runUntil([&] { return !finished->heights.empty(); }));
  EXPECT_EQ(finished->heights.size(), 1u);
  EXPECT_TRUE(driver->findByText("活动详情"));
  EXPECT_EQ(web->textColor(), Color::white());
  EXPECT_FALSE(web->isOpaque());
  EXPECT_EQ(web->backgroundColor(), Color::clear());

  // Only the absolute picture addresses were asked for; nothing for scripts or relative names.
  std::vector<std::string> urls;
  for (auto& r : transport->requests()) urls.push_back(r.url);
  // These are a.png and missing.png; relative.png is not http or https, and the script was
  // dropped.
  EXPECT_EQ(urls.size(), 2u);
  // The loaded picture (40 x 20) is shown at its size under the text; the missing one takes no
  // room.
  auto picture = driver->findFirst<ImageView>([](ImageView& v) { return v.image() != nullptr; });
  ASSERT_TRUE(picture);
  // 40 points fits the 304-point column, so the picture keeps its size.
  EXPECT_EQ(picture->frame().width(), 40);
  EXPECT_EQ(picture->frame().height(), 20);
  // At finish, missing.png and relative.png have no image and take no room, so the picture is the
  // last laid-out block.
  EXPECT_DOUBLE_EQ(web->contentHeight(), picture->frame().maxY() + WebTextView::kMargin);
  EXPECT_EQ(web->contentSize().height, web->contentHeight());

  // Scrolling is the scroll view's own setting and stays switchable.
  web->setScrollEnabled(false);
  EXPECT_FALSE(web->isScrollEnabled());
}

}  // namespace
}  // namespace rg::kits
