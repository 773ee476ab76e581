// Core, catalogue and account answers in the shapes the client reads.
#include "sandbox/SandboxTestFixture.h"

namespace {

using namespace sandbox_test;

TEST_F(SandboxTest, AnswersTheCoreCatalogueAndAccountActions) {
  struct Case {
    std::string action;
    Params params;
    std::string element;  // an element the answer must hold
    int count;            // how many
  };
  const std::vector<Case> cases = {
      {"qryLocation", {}, "location", 38},
      {"qrySearchSimpleCinema", {{"searchKey", "L"}, {"searchValue", "广州"}}, "cinema", 4},
      {"qryCinemaConfig", {{"cinemaId", "101"}, {"cinemaLinkId", "1001"}}, "smsIdentity", 5},
      {"qryStartPic", {}, "link", 2},
      {"qryCinemaAtivity", {{"searchKey", "L;O"}, {"searchValue", "广州;N"}}, "single", 4},
      {"phoneUserFavoriteCinema", {{"webUserName", "testuser"}, {"num", "100"}}, "cinema", 2},
      {"phoneUserCardRelationList", {{"phoneUserName", "testuser"}}, "cardRelation", 2},
      {"messageSender",
       {{"cinemaLinkId", "1001"},
        {"phoneNo", "13800138000"},
        {"content", "取票码 1234"},
        {"invokeType", "fixTicket"},
        {"specialIdentity", "B1"},
        {"system", "手机调用"}},
       "data",
       1},
  };
  for (const auto& c : cases) {
    Inner a = phone(c.action, withAccount(c.params));
    EXPECT_EQ(a.http, 200) << c.action;
    EXPECT_EQ(a.result, "0") << c.action << ": " << a.message;
    EXPECT_EQ(countElements(a.doc, c.element), c.count) << c.action << "\n" << a.doc;
  }
  Inner config =
      phone("qryCinemaConfig", withAccount({{"cinemaId", "101"}, {"cinemaLinkId", "1001"}}));
  EXPECT_EQ(firstText(config.doc, "resBeforeShowTime"), "30");
  Inner pics = phone("qryStartPic", withAccount({}));
  std::string url = firstText(pics.doc, "link");
  ASSERT_EQ(url.rfind(sandbox_->baseUrl() + "/static/", 0), 0u) << url;
  auto file = client_->Get(url.substr(sandbox_->baseUrl().size()).c_str());
  ASSERT_TRUE(file);
  EXPECT_EQ(file->status, 200);
  EXPECT_EQ(file->body.substr(1, 3), "PNG");
}

}  // namespace

namespace {

using namespace sandbox_test;

// The answers the catalogue's screens read: the cinema search names addresses `addr`, cities
// without cinemas or films answer empty lists, films carry posters of every picture type that the
// sandbox serves, and the detail holds formats and IMAX flags.
TEST_F(SandboxTest, AnswersTheCatalogueScreensActions) {
  Inner cinemas =
      phone("qrySearchSimpleCinema", withAccount({{"searchKey", "L"}, {"searchValue", "广州"}}));
  EXPECT_EQ(attr(cinemas.doc, "cinema", "addr"), "天河路 208 号 6 楼");
  EXPECT_EQ(cinemas.doc.find("address="), std::string::npos);
  struct Case {
    std::string action;
    Params params;
    std::string element;
    int count;
  };
  const std::vector<Case> cases = {
      {"qrySearchSimpleCinema", {{"searchKey", "L"}, {"searchValue", "长沙"}}, "cinema", 1},
      {"qrySearchSimpleCinema", {{"searchKey", "L"}, {"searchValue", "拉萨"}}, "cinema", 0},
      {"qrySearchUniqueFilm", {{"searchKey", "S;L"}, {"searchValue", "N;广州"}}, "filmU", 12},
      {"qrySearchUniqueFilm", {{"searchKey", "S;L"}, {"searchValue", "F;广州"}}, "filmU", 3},
      {"qrySearchUniqueFilm", {{"searchKey", "S;L"}, {"searchValue", "N;拉萨"}}, "filmU", 0},
      {"qrySearchUniqueFilm", {{"searchKey", "S;C;L"}, {"searchValue", "N;1001;广州"}}, "filmU", 4},
      {"qryUniqueFilmDetail", {{"filmUId", "U001"}}, "dimensional", 2},
      {"qryUniqueFilmDetail", {{"filmUId", "U001"}}, "imax", 1},
      {"qryUniqueFilmDetail", {{"filmUId", "U007"}}, "link", 0},
      {"qryUniqueFilmConfig", {{"filmUId", "U001"}}, "value", 5},
      {"qryCinemaDetail", {{"cinemaId", "104"}, {"cinemaLinkId", "1004"}}, "traffic", 1},
  };
  for (const auto& c : cases) {
    Inner a = phone(c.action, withAccount(c.params));
    EXPECT_EQ(a.result, "0") << c.action << ": " << a.message;
    EXPECT_EQ(countElements(a.doc, c.element), c.count)
        << c.action << " " << c.params.begin()->second << "\n"
        << a.doc;
  }
  // An empty film list says why in words a customer can read; a full one says "成功".
  const std::vector<std::pair<Params, std::string>> messages = {
      {{{"searchKey", "S;C;L"}, {"searchValue", "N;1003;广州"}}, "该影院暂无上映影片"},
      {{{"searchKey", "S;L"}, {"searchValue", "N;拉萨"}}, "暂无影片"},
      {{{"searchKey", "S;C;L"}, {"searchValue", "N;1001;广州"}}, "成功"}};
  for (const auto& [params, message] : messages) {
    Inner a = phone("qrySearchUniqueFilm", withAccount(params));
    EXPECT_EQ(a.result, "0") << params.at("searchValue");
    EXPECT_EQ(a.message, message) << params.at("searchValue");
  }
  Inner detail =
      phone("qryCinemaDetail", withAccount({{"cinemaId", "402"}, {"cinemaLinkId", "4002"}}));
  EXPECT_EQ(firstText(detail.doc, "name"), "Lumora Cinema");
  EXPECT_EQ(phone("qryUniqueFilmDetail", withAccount({{"filmUId", "U999"}})).result, "30002");

  // Every picture type, each served as a picture of the sandbox's own.
  Inner film = phone("qryUniqueFilmDetail", withAccount({{"filmUId", "U002"}}));
  for (const char* type : {"240x320", "320x480", "480x640", "640x920", "640x1096", "800x480"})
    EXPECT_NE(film.doc.find(std::string("type=\"mobile_FP_") + type + "\""), std::string::npos)
        << type;
  std::string url = firstText(film.doc, "link");
  ASSERT_EQ(url.rfind(sandbox_->baseUrl() + "/static/", 0), 0u) << url;
  auto file = client_->Get(url.substr(sandbox_->baseUrl().size()).c_str());
  ASSERT_TRUE(file);
  EXPECT_EQ(file->status, 200);
  EXPECT_EQ(file->body.substr(1, 3), "PNG");
}

// The map provider's place search: each cinema's address, as its details give it, is found at the
// cinema's own coordinates, within a longer text too; a text no cinema's address is in finds
// nothing, and a request without an address text is refused.
TEST_F(SandboxTest, MapPlaceSearchFindsEveryCinemaWhereItStands) {
  SQLite::Database db(dataFile_, SQLite::OPEN_READONLY);
  SQLite::Statement q(db,
                      "SELECT id, link_id, city, address, latitude, longitude FROM cinemas "
                      "WHERE address<>''");
  int cinemas = 0;
  while (q.executeStep()) {
    ++cinemas;
    const std::string id = q.getColumn(0).getString(), link = q.getColumn(1).getString();
    Inner detail =
        phone("qryCinemaDetail", withAccount({{"cinemaId", id}, {"cinemaLinkId", link}}));
    const std::string address = firstText(detail.doc, "address");
    ASSERT_EQ(address, q.getColumn(3).getString()) << link;
    for (const std::string& text : {address, q.getColumn(2).getString() + "市" + address}) {
      nlohmann::json found = postJson("/map/geocode", {{"address", text}});
      ASSERT_TRUE(found.is_object()) << text;
      ASSERT_EQ(found["places"].size(), 1u) << text;
      const auto& place = found["places"][0];
      EXPECT_EQ(place["address"], address);
      EXPECT_EQ(place["city"], q.getColumn(2).getString());
      EXPECT_DOUBLE_EQ(place["latitude"].get<double>(), q.getColumn(4).getDouble()) << text;
      EXPECT_DOUBLE_EQ(place["longitude"].get<double>(), q.getColumn(5).getDouble()) << text;
    }
  }
  EXPECT_GE(cinemas, 10);
  for (const char* text : {"火星基地 1 号", ""})
    EXPECT_EQ(postJson("/map/geocode", {{"address", text}})["places"].size(), 0u) << text;
  auto refused = client_->Post("/map/geocode", R"({"city":"上海"})", "application/json");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 400);
}

}  // namespace
