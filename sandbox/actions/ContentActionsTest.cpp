// Events, the operator's introduction, news and magazines paged by "BI;C;T", the ranking, the
// magazine files served with ranges, without them, and cut off, and the pages they carry.
#include "sandbox/SandboxTestFixture.h"

#include <poppler.h>

#include <regex>
#include <set>

#include "sandbox/StaticFiles.h"

namespace {

using namespace sandbox_test;

// Builds the search pair the list actions read: a key and a value, each of ';'-joined parts, one
// value part per key name, as in "C;L;O" with "10;广州;A".
Params search(const std::string& key, const std::string& value) {
  return {{"searchKey", key}, {"searchValue", value}};
}

TEST_F(SandboxTest, EventsCarryTheirFieldsAsChildrenAndTheListPicture) {
  // Six events come back for this city with a first part of 10. With 2 in its place only two are
  // listed, so that part caps the count.
  Inner all = phone("qryCinemaAtivity", withAccount(search("C;L;O", "10;广州;A")));
  ASSERT_EQ(all.result, "0") << all.message;
  EXPECT_EQ(countElements(all.doc, "single"), 6);
  EXPECT_EQ(firstText(all.doc, "title"), "周二半价日");
  EXPECT_FALSE(firstText(all.doc, "index").empty());
  EXPECT_EQ(firstText(all.doc, "state"), "Y");
  // Every event has its banner; all but the ended one a list picture.
  EXPECT_EQ(countElements(all.doc, "link"), 11);
  EXPECT_NE(all.doc.find("type=\"ATVT_240x320\""), std::string::npos);
  EXPECT_NE(all.doc.find("type=\"ATVT_640x88\""), std::string::npos);
  EXPECT_NE(all.doc.find("<state>N</state>"), std::string::npos);  // the ended one
  // An event without a begin date is written as an empty element, not left out.
  EXPECT_NE(all.doc.find("<beginDate></beginDate>"), std::string::npos);

  // The banner's "now" query leaves out the ended and the not yet begun events.
  Inner now = phone("qryCinemaAtivity", withAccount(search("L;O", "广州;N")));
  ASSERT_EQ(now.result, "0");
  // Four of the six remain once the ended event and the one not yet begun are dropped.
  EXPECT_EQ(countElements(now.doc, "single"), 4);
  EXPECT_EQ(countElements(phone("qryCinemaAtivity", withAccount(search("C;L;O", "2;广州;A"))).doc,
                          "single"),
            2);
  EXPECT_EQ(countElements(phone("qryCinemaAtivity", withAccount(search("C;L;O", "10;上海;A"))).doc,
                          "single"),
            0);
  // A first part that is not a number is refused with 90004, the same code the malformed searches
  // and ids below get.
  EXPECT_EQ(phone("qryCinemaAtivity", withAccount(search("C;L;O", "x;广州;A"))).result, "90004");

  // The detail is looked up by the index the list gave, so the list and the detail must agree on
  // it.
  std::string index = firstText(all.doc, "index");
  Inner detail = phone("qryCinemaActivityDetail", withAccount({{"activityId", index}}));
  ASSERT_EQ(detail.result, "0") << detail.message;
  EXPECT_EQ(firstText(detail.doc, "title"), "周二半价日");
  // Event 3's content is returned as markup, untouched, with its script tag and its static picture
  // path.
  Inner html = phone("qryCinemaActivityDetail", withAccount({{"activityId", "3"}}));
  EXPECT_NE(firstText(html.doc, "content").find("<script>"), std::string::npos);
  EXPECT_NE(firstText(html.doc, "content").find("/static/event1.png"), std::string::npos);
  EXPECT_EQ(phone("qryCinemaActivityDetail", withAccount({{"activityId", "999"}})).result, "30001");
  // A path-like id is refused as malformed (90004), not reported missing (30001) as 999 is.
  EXPECT_EQ(phone("qryCinemaActivityDetail", withAccount({{"activityId", "../1"}})).result,
            "90004");
}

// Each event's banner is a picture of the lists' banner size that carries the event's own words:
// no two events share one, and an event that does not exist has none.
TEST_F(SandboxTest, EachEventHasABannerOfItsOwnAtTheBannerSize) {
  Inner all = phone("qryCinemaAtivity", withAccount(search("C;L;O", "10;广州;A")));
  ASSERT_EQ(all.result, "0") << all.message;
  // Captures only the path of each banner link, from "/static/" on. Any text before the path
  // inside the element is skipped.
  std::regex link("<link type=\"ATVT_640x88\">[^<]*(/static/[^<]+)</link>");
  std::set<std::string> paths, pictures;
  for (std::sregex_iterator it(all.doc.begin(), all.doc.end(), link), end; it != end; ++it) {
    const std::string path = (*it)[1];
    paths.insert(path);
    // Each path is fetched from the same server, so a banner that is listed but not served fails
    // here.
    auto got = client_->Get(path);
    ASSERT_TRUE(got) << path;
    ASSERT_EQ(got->status, 200) << path;
    EXPECT_EQ(got->get_header_value("Content-Type"), "image/png");
    const std::string& png = got->body;
    // At least 24 bytes, so that be32(20) reads inside the body.
    ASSERT_GT(png.size(), 24u);
    // Reads four bytes as a big-endian unsigned number. PNG keeps the header's width at byte 16
    // and its height at byte 20, after the 8-byte signature and the header chunk's length and
    // type.
    auto be32 = [&](size_t at) {
      return (uint32_t(uint8_t(png[at])) << 24) | (uint32_t(uint8_t(png[at + 1])) << 16) |
             (uint32_t(uint8_t(png[at + 2])) << 8) | uint32_t(uint8_t(png[at + 3]));
    };
    EXPECT_EQ(be32(16), 640u) << path;  // the header's width and height
    EXPECT_EQ(be32(20), 88u) << path;
    pictures.insert(png);
  }
  EXPECT_EQ(paths.size(), 6u);
  // Six distinct byte strings for six paths: a banner shared by two events would shrink this set.
  EXPECT_EQ(pictures.size(), 6u);  // each says its own title
  // An index that no event has gets 404, so a banner is not drawn for any number asked.
  auto missing = client_->Get("/static/event_banner_999.png");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
}

TEST_F(SandboxTest, OperatorContentIsPagedByFirstPositionAndCount) {
  Inner theater = phone("qryTheaterDetail", withAccount({}));
  ASSERT_EQ(theater.result, "0") << theater.message;
  EXPECT_EQ(firstText(theater.doc, "name"), "银幕港影院");
  EXPECT_NE(firstText(theater.doc, "logoUrl").find("/static/"), std::string::npos);

  struct Case {
    std::string action, key, value;
    int items;
    std::string total;
  };
  // With 25 news items and a count of 10, start 21 gives items 21 to 25, five in all. Start 26 is
  // past the end and gives none, yet still answers 0 with the total.
  for (const auto& c : std::vector<Case>{{"qryTheaterNews", "BI;C;T", "1;10;E", 10, "25"},
                                         {"qryTheaterNews", "BI;C;T", "21;10;E", 5, "25"},
                                         {"qryTheaterNews", "BI;C;T", "26;10;E", 0, "25"},
                                         {"qryTheaterMagazine", "BI;C;T", "1;10;E", 10, "15"},
                                         {"qryTheaterMagazine", "BI;C;T", "11;10;E", 5, "15"},
                                         {"qryTheaterFilmsRank", "BR;C;T", "1;30;E", 30, ""}}) {
    SCOPED_TRACE(c.action + " " + c.value);
    Inner page = phone(c.action, withAccount(search(c.key, c.value)));
    ASSERT_EQ(page.result, "0") << page.message;
    EXPECT_EQ(countElements(page.doc, "single"), c.items);
    // An empty expected total means the totalCount element is not looked at.
    if (!c.total.empty()) {
      EXPECT_EQ(firstText(page.doc, "totalCount"), c.total);
    }
  }
  Inner rank = phone("qryTheaterFilmsRank", withAccount(search("BR;C;T", "1;30;E")));
  // The first ranked film carries rank 1 and a box office figure.
  EXPECT_EQ(firstText(rank.doc, "rank"), "1");
  EXPECT_FALSE(firstText(rank.doc, "boxOffice").empty());
  Inner magazines = phone("qryTheaterMagazine", withAccount(search("BI;C;T", "1;10;E")));
  EXPECT_NE(firstText(magazines.doc, "url").find("/static/magazine1.pdf"), std::string::npos);

  // Each is refused with 90004: a first position of 0, an unknown third part, only two parts, a
  // negative count, and the ranking's "BR" key sent to the news action.
  for (const auto& bad : std::vector<std::pair<std::string, std::string>>{{"BI;C;T", "0;10;E"},
                                                                          {"BI;C;T", "1;10;X"},
                                                                          {"BI;C", "1;10"},
                                                                          {"BI;C;T", "1;-3;E"},
                                                                          {"BR;C;T", "1;10;E"}})
    EXPECT_EQ(phone("qryTheaterNews", withAccount(search(bad.first, bad.second))).result, "90004")
        << bad.second;

  Inner news = phone("qryTheaterNewsByID", withAccount({{"newsId", "1"}}));
  ASSERT_EQ(news.result, "0");
  EXPECT_EQ(firstText(news.doc, "title"), "银幕港新影城开业");
  // The news content keeps its embedded frame markup.
  EXPECT_NE(firstText(news.doc, "content").find("<iframe"), std::string::npos);
  // A missing news id answers 30003, a different code from the missing event's 30001.
  EXPECT_EQ(phone("qryTheaterNewsByID", withAccount({{"newsId", "99"}})).result, "30003");
}

TEST_F(SandboxTest, MagazineFilesAreServedWithRangesWithoutThemAndCutOff) {
  // The magazines arrive at a slow line's pace: the large first one is read by its head and its
  // last bytes, the whole-file and range checks run on a small one.
  auto head = client_->Head("/static/magazine1.pdf");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  const size_t size = std::stoull(head->get_header_value("Content-Length", 0));
  EXPECT_GT(size, 3u << 20);
  // "bytes=0-4" asks for five bytes, which must be the PDF signature.
  auto start = client_->Get("/static/magazine1.pdf", {{"Range", "bytes=0-4"}});
  ASSERT_TRUE(start);
  EXPECT_EQ(start->status, 206);
  EXPECT_EQ(start->body, "%PDF-");
  // An open-ended range from size - 100 must return exactly the last 100 bytes. For a size of
  // 4000000 the header reads "bytes 3999900-3999999/4000000".
  auto tail = client_->Get("/static/magazine1.pdf",
                           {{"Range", "bytes=" + std::to_string(size - 100) + "-"}});
  ASSERT_TRUE(tail);
  EXPECT_EQ(tail->status, 206);
  EXPECT_EQ(tail->get_header_value("Content-Range"), "bytes " + std::to_string(size - 100) + "-" +
                                                         std::to_string(size - 1) + "/" +
                                                         std::to_string(size));
  ASSERT_EQ(tail->body.size(), 100u);
  // A PDF ends with its end-of-file marker, so the last 100 bytes hold it.
  EXPECT_NE(tail->body.find("%%EOF"), std::string::npos);

  auto whole = client_->Get("/static/magazine3.pdf");
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->status, 200);
  EXPECT_EQ(whole->body.substr(0, 5), "%PDF-");
  // A range on the small file must match the whole body from offset 100, byte for byte.
  auto part = client_->Get("/static/magazine3.pdf", {{"Range", "bytes=100-"}});
  ASSERT_TRUE(part);
  EXPECT_EQ(part->status, 206);
  EXPECT_EQ(part->body, whole->body.substr(100));

  // This file ignores the Range header: it sends a full 200 answer that starts with the signature.
  auto ignored = client_->Get("/static/magazine_norange.pdf", {{"Range", "bytes=100-"}});
  ASSERT_TRUE(ignored);
  EXPECT_EQ(ignored->status, 200);
  EXPECT_EQ(ignored->body.substr(0, 5), "%PDF-");

  auto cut = client_->Get("/static/magazine_cut.pdf");
  // The cut file either fails outright or arrives short, under 1 MiB (1 << 20 bytes). Both
  // outcomes pass.
  EXPECT_TRUE(!cut || cut->body.size() < (1u << 20));
}

// The text of each page of a PDF, as a reader's text tools read it.
std::vector<std::string> pdfPageTexts(const std::string& bytes) {
  std::vector<std::string> pages;
  // The GBytes points at the caller's string, so `bytes` must outlive `data` and the document
  // parsed from it.
  GBytes* data = g_bytes_new_static(bytes.data(), bytes.size());  // read in place, not copied
  GError* error = nullptr;
  // If parsing fails, doc is null and error is set, and the function returns an empty vector,
  // which callers see as zero pages.
  PopplerDocument* doc = poppler_document_new_from_bytes(data, nullptr, &error);
  if (doc) {
    for (int i = 0; i < poppler_document_get_n_pages(doc); ++i) {
      PopplerPage* page = poppler_document_get_page(doc, i);
      gchar* text = poppler_page_get_text(page);
      // A null text becomes an empty page, so the vector's size still equals the document's page
      // count.
      pages.emplace_back(text ? text : "");
      g_free(text);
      g_object_unref(page);
    }
    g_object_unref(doc);
  }
  // The error is freed only when parsing set one. Each page and the document are released before
  // the bytes they read.
  if (error) g_error_free(error);
  g_bytes_unref(data);
  return pages;
}

std::string withoutBlanks(std::string text) {
  // Text extraction may break a title across lines or pad it, so both sides are compared with
  // spaces, tabs and line breaks removed.
  std::erase_if(text, [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; });
  return text;
}

// A magazine's page is its cover in Chinese, as the rest of the seed: it carries the title the
// magazine list gives it and no Latin name.
TEST_F(SandboxTest, MagazinePagesCarryTheirListTitlesInChinese) {
  size_t seen = 0;
  // The two list pages, 10 items and then 5, cover all 15 magazines counted by `seen`.
  for (const char* page : {"1;10;E", "11;10;E"}) {
    Inner list = phone("qryTheaterMagazine", withAccount(search("BI;C;T", page)));
    ASSERT_EQ(list.result, "0") << list.message;
    // The list is parsed with network access turned off.
    xmlDocPtr doc =
        xmlReadMemory(list.doc.data(), int(list.doc.size()), nullptr, "UTF-8", XML_PARSE_NONET);
    ASSERT_TRUE(doc);
    // Walks the siblings from the first "single" element. The type check skips the whitespace text
    // between elements.
    for (xmlNodePtr n = firstElement(xmlDocGetRootElement(doc), "single"); n; n = n->next) {
      if (n->type != XML_ELEMENT_NODE) continue;
      auto text = [&](const char* name) {
        xmlChar* t = xmlNodeGetContent(firstElement(n->children, name));
        std::string out = t ? reinterpret_cast<char*>(t) : "";
        xmlFree(t);
        return out;
      };
      const std::string title = text("title"), url = text("url");
      SCOPED_TRACE(title);
      // The file name is the part after the last '/'. With no '/', rfind gives npos, and npos + 1
      // wraps to 0, so the whole url is used.
      const rg::sandbox::StaticFile* file = rg::sandbox::staticFile(url.substr(url.rfind('/') + 1));
      ASSERT_TRUE(file) << url;
      const auto pages = pdfPageTexts(file->bytes);
      // Each magazine must be a one-page PDF.
      ASSERT_EQ(pages.size(), 1u);
      EXPECT_NE(withoutBlanks(pages[0]).find(withoutBlanks(title)), std::string::npos) << pages[0];
      // No Latin letter may appear anywhere on the page.
      EXPECT_FALSE(std::regex_search(pages[0], std::regex("[A-Za-z]"))) << pages[0];
      ++seen;
    }
    xmlFreeDoc(doc);
  }
  EXPECT_EQ(seen, 15u);
}

}  // namespace
