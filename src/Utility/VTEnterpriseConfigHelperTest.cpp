/*
 * Checks that VTEnterpriseConfigHelper reads its settings from an EnterpriseConfig XML document.
 * Each test points the standard preferences at a fresh file in its own temporary directory, so a
 * lead-time preference set in one test never reaches another. The helper function wraps a body in
 * the root element and builds a helper from it. Most tests build their own documents. The last
 * test reads the shared instance instead.
 */
#include "src/Utility/VTEnterpriseConfigHelper.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/foundation/Preferences.h"

namespace {

class EnterpriseConfig : public ::testing::Test {
 protected:
  // The directory name joins the run's random seed and the test name, so two tests or two runs do
  // not share a preferences file.
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("vt_ent_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    // Every preference read by the helper under test, such as "resBeforeShowTime", comes from this
    // file until TearDown removes it.
    rg::Preferences::resetStandard((dir_ / "prefs.json").string());
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Wraps `body` in <EnterpriseConfig>, so an empty body gives a document with only the root
  // element.
  static VTEnterpriseConfigHelper helper(const std::string& body) {
    auto doc =
        VTXMLDocument::documentWithXMLString("<EnterpriseConfig>" + body + "</EnterpriseConfig>");
    // A parse failure is recorded but does not stop the test, so the helper is still built from
    // whatever came back.
    EXPECT_TRUE(doc);
    return VTEnterpriseConfigHelper(doc);
  }
  std::filesystem::path dir_;
};

// Only some notices turn escapes into characters. In the select-seat notice, "\n" and "\N" become
// line breaks but "\t" stays as written. In the buy notice and the card-tip feature, "\t" and "\T"
// become tabs.
TEST_F(EnterpriseConfig, NoticesTurnEscapesIntoLinesAndTabs) {
  auto h = helper(
      "<SelectSeatNotice>a\\nb\\Nc\\td</SelectSeatNotice><BuyNotice>x\\ty\\Tz\\n</BuyNotice>"
      "<BindMemberCardTip><Feature>f\\tg</Feature></BindMemberCardTip>");
  EXPECT_EQ(h.selectSeatNotice(), std::optional<std::string>("a\nb\nc\\td"));
  EXPECT_EQ(h.buyNotice(), std::optional<std::string>("x\ty\tz\n"));
  EXPECT_EQ(h.bindMemberCardTipFeature(), std::optional<std::string>("f\tg"));
  // An element missing from the document gives an empty optional, not an empty string.
  EXPECT_FALSE(h.payMethodBuyNotice());
}

// A lead-time preference of 50 turns each "40" that is not part of a longer number into "60". The
// values 30, 0 and -5 leave the text unchanged. "400" and "140" are never touched.
TEST_F(EnterpriseConfig, LeadTimeReplacesOnlyAStandalone40) {
  auto h = helper(
      "<BookNotice>开场前40分钟\\n400元 140 40</BookNotice><SelectSeatNotice>40</SelectSeatNotice>"
      "<MBCBookedSuccessNotice>40分</MBCBookedSuccessNotice><OtherOrderSuccessNotice>40</"
      "OtherOrderSuccessNotice>"
      "<OtherBookedSuccessNotice>(40)</OtherBookedSuccessNotice><MBCOrderSuccessNotice>40</"
      "MBCOrderSuccessNotice>");
  // Before any preference is set, the booking notice only has its "\n" turned into a line break.
  EXPECT_EQ(h.bookingNotice(),
            std::optional<std::string>("开场前40分钟\n400元 140 40"));  // no preference
  struct Case {
    long long pref;
    std::string booking;
  } cases[] = {{30, "开场前40分钟\n400元 140 40"},
               {50, "开场前60分钟\n400元 140 60"},
               {0, "开场前40分钟\n400元 140 40"},
               {-5, "开场前40分钟\n400元 140 40"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pref);
    // The same helper is queried again after each write, so the preference is read at call time,
    // not when the helper is built.
    rg::Preferences::standard().setObject("resBeforeShowTime", rg::Value(c.pref));
    EXPECT_EQ(h.bookingNotice(), std::optional<std::string>(c.booking));
  }
  // The preference is stored as text here. "50" still gives 60, so a numeric string counts like a
  // number.
  rg::Preferences::standard().setObject("resBeforeShowTime", rg::Value("50"));
  EXPECT_EQ(h.MBCBookedSuccessNotice(), std::optional<std::string>("60分"));
  EXPECT_EQ(h.otherOrderSuccessNotice(), std::optional<std::string>("60"));
  EXPECT_EQ(h.otherBookedSuccessNotice(), std::optional<std::string>("(60)"));
  // The select-seat and MBC-order notices keep "40" even with the preference set, because only the
  // other notices apply the lead time.
  EXPECT_EQ(h.selectSeatNotice(), std::optional<std::string>("40"));
  EXPECT_EQ(h.MBCOrderSuccessNotice(), std::optional<std::string>("40"));
}

TEST_F(EnterpriseConfig, SettingsListsAndNumbers) {
  auto h = helper(
      "<AppCity>北京</AppCity><AppCity>上海</AppCity><UnfoldShowFlag>Y</UnfoldShowFlag>"
      "<ScreenTicketType screen=\"N\"><TicketType>t</TicketType></ScreenTicketType>"
      "<ScreenMBCTickeTypeForDiscount "
      "screen=\"Y\"><Date>2026-01-01</Date><Date>2026-02-01</Date></ScreenMBCTickeTypeForDiscount>"
      "<BindMemberCardTip><Cinema/></BindMemberCardTip><Fixedfee>2.5</Fixedfee><FixedFee>9</"
      "FixedFee>"
      "<unbindInterfacebeta>Y</unbindInterfacebeta><ShowHintForFirstBindCard>y</"
      "ShowHintForFirstBindCard>");
  // Two AppCity elements are given, and only the first one's text is returned.
  EXPECT_EQ(h.appCity(), std::optional<std::string>("北京"));  // the first element counts
  EXPECT_EQ(h.unfoldShowFlag(), std::optional<std::string>("Y"));
  EXPECT_EQ(h.unfoldShowFlagExNum(), 0);
  // The screen="N" attribute hides the ticket-type list entirely. The list under screen="Y" comes
  // back as the text of each Date, in order.
  EXPECT_FALSE(h.screenTicketType());
  EXPECT_EQ(h.ScreenMBCTickeTypeForDiscount(),
            (std::optional<std::vector<std::string>>({"2026-01-01", "2026-02-01"})));
  // An empty <Cinema/> gives a present but empty list. This is unlike the absent element in the
  // empty document below, which gives nothing.
  ASSERT_TRUE(h.bindMemberCardTipCinema());
  EXPECT_TRUE(h.bindMemberCardTipCinema()->empty());
  // Only the lowercase-f "Fixedfee" element is read, so 2.5 wins over the <FixedFee>9</FixedFee>
  // that follows it.
  EXPECT_DOUBLE_EQ(h.fixedFee(), 2.5);
  EXPECT_DOUBLE_EQ(h.RechargeTimes(), 0);
  // 2.5 yuan becomes 250 cents. An absent RechargeTimes reads as 0 and gives no amount at all.
  EXPECT_EQ(h.fixedFeeAmount(), VTMoney::fromCents(250));
  EXPECT_FALSE(h.RechargeTimesAmount());
  EXPECT_EQ(
      helper("<RechargeTimes>50</RechargeTimes><Fixedfee>0.1</Fixedfee>").RechargeTimesAmount(),
      VTMoney::fromYuan(50));
  // 0.1 yuan keeps two decimals in its text, "0.10".
  EXPECT_EQ(helper("<Fixedfee>0.1</Fixedfee>").fixedFeeAmount()->decimalText(), "0.10");
  EXPECT_TRUE(h.unbindInterfacebeta());
  EXPECT_FALSE(h.showHintForFirstBindCard());  // only "Y" is yes
  EXPECT_FALSE(h.feature());
  EXPECT_TRUE(h.unfoldShowFlagOn());

  // A document with only the root element: every switch is off and every list is absent.
  auto empty = helper("");
  EXPECT_FALSE(empty.theatreModuleOn());  // an absent switch is off
  EXPECT_FALSE(empty.bindMemberCardTipCinema());
  EXPECT_FALSE(empty.ScreenMBCTickeTypeForDiscount());
}

// The shared instance is built once and reads the configuration bundled with the app. The numbers
// below (3, 3, "1001") pin that configuration's contents.
TEST_F(EnterpriseConfig, ShippedConfigurationReads) {
  auto& h = VTEnterpriseConfigHelper::sharedInstance();
  EXPECT_EQ(&h, &VTEnterpriseConfigHelper::sharedInstance());
  EXPECT_EQ(h.unfoldShowFlagExNum(), 3);
  ASSERT_TRUE(h.screenTicketType());
  EXPECT_EQ(h.screenTicketType()->size(), 3u);
  ASSERT_TRUE(h.bindMemberCardTipCinema());
  EXPECT_EQ((*h.bindMemberCardTipCinema())[0]->valueForKey("name").text(),
            std::optional<std::string>("1001"));
  EXPECT_TRUE(h.bookingNotice());
  EXPECT_TRUE(h.showFilmPageOn());
  EXPECT_FALSE(h.theatreModuleOn());
}

}  // namespace
