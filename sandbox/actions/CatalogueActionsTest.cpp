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
      {"qryCinemaAtivity", {{"searchKey", "L;O"}, {"searchValue", "广州;N"}}, "single", 1},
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
