// Records left pending per account: either the preferences or the credential store alone still
// finds a record, with what it kept of it; one forgotten is gone from both.
#include "src/Utility/VTPendingPerAccount.h"

#include <gtest/gtest.h>

#include "platform/foundation/Preferences.h"
#include "platform/store/CredentialStore.h"
#include "platform/testing/DataFolderTest.h"

using rg::Value;
using rg::ValueDict;

namespace {

const VTPendingPerAccount& pending() {
  static const VTPendingPerAccount p("PendingThings", "PendingThing", "paymentId");
  return p;
}

const ValueDict kFields{{"paymentId", Value(int64_t{42})},
                        {"cinema", Value("银幕港天河影城")},
                        {"sendsMessage", Value(true)}};

class PendingPerAccountTest : public rg::testing::DataFolderTest {
 protected:
  static std::shared_ptr<rg::store::CredentialStore> secrets() {
    return rg::store::CredentialStore::shared();
  }
  // The preferences read again from a file that no longer holds them.
  void losePreferences() {
    rg::Preferences::standard().removeObject("PendingThings");
    ASSERT_TRUE(rg::Preferences::standard().synchronize());
    rg::Preferences::resetStandard(root + "/preferences.json");
  }
};

TEST_F(PendingPerAccountTest, EitherCopyAloneFindsARecordWithWhatItKept) {
  struct Case {
    const char* name;
    bool preferencesLost, entryLost;
    bool found;
    const char* secret;
  };
  const Case cases[] = {
      {"both kept", false, false, true, "258369"},
      {"preferences lost", true, false, true, "258369"},
      {"credential entry lost", false, true, true, ""},
      {"both lost", true, true, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(pending().keep("testuser", kFields, "258369"));
    ASSERT_TRUE(pending().keep("lisi", {{"paymentId", Value(int64_t{7})}}, "520520"));
    if (c.preferencesLost) ASSERT_NO_FATAL_FAILURE(losePreferences());
    if (c.entryLost) ASSERT_TRUE(secrets()->remove("PendingThing.testuser"));
    auto kept = pending().kept("testuser");
    ASSERT_EQ(kept.size(), c.found ? 1u : 0u);
    if (c.found) {
      const Value fields(kept[0].fields);
      EXPECT_EQ(fields["paymentId"].asInt(), 42);
      EXPECT_EQ(fields["cinema"].asString(), "银幕港天河影城");
      EXPECT_TRUE(fields["sendsMessage"].asBool());
      EXPECT_EQ(kept[0].secret, c.secret);
    }
    // The secret never reaches the preferences.
    EXPECT_EQ(rg::paths::readFile(root + "/preferences.json").value_or("").find("258369"),
              std::string::npos);
    // Forgotten, it is gone from both, whatever was left of it; another account's stays.
    EXPECT_TRUE(pending().forget("testuser", Value(int64_t{42})));
    EXPECT_TRUE(pending().kept("testuser").empty());
    EXPECT_FALSE(secrets()->read("PendingThing.testuser"));
    ASSERT_EQ(pending().kept("lisi").size(), 1u);
    EXPECT_EQ(pending().kept("lisi")[0].secret, "520520");
    EXPECT_TRUE(pending().forget("lisi", Value(int64_t{7})));
  }
}

TEST_F(PendingPerAccountTest, AnEarlierVersionsEntryReadsAsItsSecret) {
  // Written before entries carried their fields: the secret as it stands.
  ASSERT_TRUE(secrets()->write("PendingThing.testuser",
                               rg::store::CredentialDict{{"42", "{\"cardPass\":\"258369\"}"}}));
  auto kept = pending().kept("testuser");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(Value(kept[0].fields)["paymentId"].asInt(), 42);
  EXPECT_EQ(kept[0].secret, "{\"cardPass\":\"258369\"}");

  // With its preferences entry, it reads with that entry's fields.
  rg::Preferences::standard().setObject(
      "PendingThings", Value(ValueDict{{"testuser", Value(rg::ValueArray{Value(kFields)})}}));
  kept = pending().kept("testuser");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(Value(kept[0].fields)["cinema"].asString(), "银幕港天河影城");
  EXPECT_EQ(kept[0].secret, "{\"cardPass\":\"258369\"}");
}

TEST_F(PendingPerAccountTest, NothingIsKeptWithoutAnAccountOrAnId) {
  EXPECT_FALSE(pending().keep("", kFields, "258369"));
  EXPECT_FALSE(pending().keep("testuser", {{"cinema", Value("x")}}, "258369"));
  EXPECT_TRUE(pending().kept("").empty());
  EXPECT_TRUE(pending().kept("testuser").empty());
}

}  // namespace
