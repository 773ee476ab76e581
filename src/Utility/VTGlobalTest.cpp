/*
 * Tests VTGlobal and VTUserDefaults against a preferences file in a temporary directory named
 * after the test. The tests check that writes reach the file at once, that the location-change
 * notice is posted on every city change and that the first-load flag works once per version. They
 * also cover the text-message rule for each operation type and the card discount text.
 */
#include "src/Utility/VTGlobal.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Preferences.h"

namespace {

class Global : public ::testing::Test {
 protected:
  // Any directory left by an earlier run is removed first, so each test starts with no stored
  // preferences.
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("vt_global_" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    rg::Preferences::resetStandard((dir_ / "prefs.json").string());
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(Global, PreferencesPersistAtOnceAndCityChangeAlwaysPosts) {
  int posts = 0;
  int owner = 0;
  // The address of a local is used as the observer token, so removal can name the same observer.
  rg::NotificationCenter::defaultCenter().addObserver(&owner, kVTNotificationLocationChange,
                                                      [&](const rg::Notification&) { ++posts; });
  EXPECT_FALSE(VTGlobal::currentCity());
  VTGlobal::setCurrentCity(std::string("上海"));
  // Setting the same city twice still posts twice.
  VTGlobal::setCurrentCity(std::string("上海"));
  EXPECT_EQ(posts, 2);
  // The observer is removed before `posts` and `owner` go out of scope, because its lambda refers
  // to them.
  rg::NotificationCenter::defaultCenter().removeObserver(&owner);

  EXPECT_EQ(VTGlobal::filmDisplayMode(), 0);
  VTGlobal::setFilmDisplayMode(3);
  VTGlobal::setLastMemberCard(std::string("8800123"));
  VTGlobal::setHasNewest(true);
  VTGlobal::setNolongerQCSeatTips2(true);
  // Written to the file at once: a fresh reader of the same file sees them.
  rg::Preferences reread((dir_ / "prefs.json").string());
  EXPECT_EQ(reread.stringForKey("current_city"), "上海");
  EXPECT_EQ(reread.integerForKey("film_display_mode"), 3);
  EXPECT_EQ(reread.stringForKey("last_member_card"), "8800123");
  EXPECT_TRUE(reread.boolForKey("has_newest"));
  EXPECT_TRUE(reread.boolForKey("nolonger_quellon_cinema_seat_tips2"));
  // A tip flag that was never set reads false.
  EXPECT_FALSE(VTGlobal::nolongerSeatTips());

  VTUserDefaults::setSharedObject(rg::Value("text"), "k");
  // A value that is not a dictionary gives nothing, not an empty dictionary.
  EXPECT_FALSE(VTUserDefaults::sharedMutableDictionaryForKey("k"));
  VTUserDefaults::setSharedObject(rg::Value(rg::ValueDict{{"a", rg::Value(1)}}), "d");
  ASSERT_TRUE(VTUserDefaults::sharedMutableDictionaryForKey("d"));
  EXPECT_EQ(VTUserDefaults::sharedMutableDictionaryForKey("d")->at("a").asInt(), 1);
}

TEST_F(Global, FirstLoadOncePerVersion) {
  EXPECT_TRUE(VTGlobal::isFirstLoad());
  EXPECT_FALSE(VTGlobal::isFirstLoad());
  // Recording a different version makes the next call a first load again.
  rg::Preferences::standard().setObject("last_run_version_of_application", rg::Value("0.0.0-old"));
  EXPECT_TRUE(VTGlobal::isFirstLoad());
  EXPECT_FALSE(VTGlobal::isFirstLoad());
}

// Type 1 maps to fixTicket, where the last entry decides. Types 0, 4 and 6 share
// modifyMemberCardBalance. Type 5's "y" is not "Y". Type 2 has no entry, and 7 and -1 are out of
// range.
TEST_F(Global, AllowSendingMessage) {
  auto doc = [](const std::string& ids) {
    return VTXMLDocument::documentWithXMLString("<cinemaConfig><smsIdentities>" + ids +
                                                "</smsIdentities></cinemaConfig>");
  };
  auto yesThenNo =
      doc("<smsIdentity typeKey=\"fixTicket\" isAvailable=\"Y\"/><smsIdentity "
          "typeKey=\"fixTicket\" isAvailable=\"N\"/>"
          "<smsIdentity typeKey=\"modifyMemberCardBalance\" isAvailable=\"Y\"/>"
          "<smsIdentity typeKey=\"createMemberCard\" isAvailable=\"y\"/>");
  auto noThenYes =
      doc("<smsIdentity typeKey=\"fixTicket\" isAvailable=\"N\"/><smsIdentity "
          "typeKey=\"fixTicket\" isAvailable=\"Y\"/>");
  struct Case {
    std::shared_ptr<VTXMLDocument> d;
    int type;
    bool expect;
  } cases[] = {{yesThenNo, 1, false}, {noThenYes, 1, true},  {yesThenNo, 0, true},
               {yesThenNo, 4, true},  {yesThenNo, 6, true},  {yesThenNo, 5, false},
               {yesThenNo, 2, false}, {yesThenNo, 7, false}, {yesThenNo, -1, false},
               {doc(""), 1, false},   {nullptr, 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(VTGlobal::allowSendingMessage(c.d, c.type), c.expect);
  }
}

// 10 ÷ 0.3 × 100 = 3333.33… gives "3333.33点". A zero or missing discount gives the plain price.
TEST_F(Global, CalDisplayDiscount) {
  auto card = [](const std::string& policy, const std::string& discount) {
    auto d = VTXMLDocument::documentWithXMLString("<card><upgradePolicyCd>" + policy +
                                                  "</upgradePolicyCd>" + discount + "</card>");
    return d->rootElement();
  };
  struct Case {
    double price;
    VTXMLElementPtr card;
    std::string expect;
  } cases[] = {
      {30, card("5", "<gradeDiscount>0.8</gradeDiscount>"), "3750.00点"},
      {30, card("1", "<gradeDiscount>0.8</gradeDiscount>"), "￥30.00"},
      {30, nullptr, "￥30.00"},
      {0.125, nullptr, "￥0.13"},
      {10, card("5", "<gradeDiscount>0.3</gradeDiscount>"), "3333.33点"},
      {30, card("5", "<gradeDiscount>0</gradeDiscount>"), "￥30.00"},
      {30, card("5", ""), "￥30.00"},
  };
  for (const auto& c : cases) EXPECT_EQ(VTGlobal::calDisplayDiscount(c.price, c.card), c.expect);
  EXPECT_TRUE(VTGlobal::isDisplayDiscountWithCardInfo(card("5", "")));
  EXPECT_FALSE(VTGlobal::isDisplayDiscountWithCardInfo(card("1", "")));
  EXPECT_FALSE(VTGlobal::isDisplayDiscountWithCardInfo(nullptr));
}

}  // namespace
