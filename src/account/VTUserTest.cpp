/*
 * Tests the storage behind the shared `VTUser`. It checks which fields go to the standard
 * preferences, written and synchronised at once, and which go only to the credential store. It
 * also checks how the stored sign-in kind reads back as a number, which kinds keep token
 * information, and the display name of each kind. Finally, it checks what `logout` clears and what
 * it keeps.
 */
#include "src/account/VTUser.h"

#include "platform/testing/DataFolderTest.h"

namespace {

class VTUserTest : public rg::testing::DataFolderTest {
 protected:
  // Every test uses the same shared instance and reads state back both through it and through the
  // stores beneath it.
  std::shared_ptr<VTUser> user = VTUser::sharedUser();
  rg::Preferences& prefs() { return rg::Preferences::standard(); }
};

TEST_F(VTUserTest, FieldsGoStraightToTheirStorage) {
  EXPECT_FALSE(user->isLogin());
  EXPECT_EQ(user->currentLoginAuthenticateType(), 0);
  EXPECT_FALSE(user->userName());
  EXPECT_FALSE(user->userAuthId());

  user->setLogined(true);
  user->setUserName("testuser");
  user->setUserAuthId("AUTH-1");
  user->setUserPassword("abc123");
  user->setUserMobileNum("13800138000");
  user->setCurrentLoginAuthenticateType(VTAuthenticateTypeMobile);
  user->setLastLoginAccount("testuser");

  // Preferences, written through and synchronised at once.
  rg::Preferences reread(prefs().filePath());
  EXPECT_TRUE(reread.boolForKey("kIsLogined"));
  EXPECT_EQ(reread.stringForKey("kLoginUserName"), "testuser");
  EXPECT_EQ(reread.stringForKey("kLoginUserMobileNum"), "13800138000");
  // The kind is stored as decimal text: VTAuthenticateTypeMobile is written as "7" and read back
  // as the number 7 further down.
  EXPECT_EQ(reread.objectForKey("CurrentLoginAuthencicate"), rg::Value("7"));  // decimal text
  EXPECT_EQ(reread.stringForKey("LastLoginAccount"), "testuser");
  // Secrets only in the credential store.
  EXPECT_FALSE(reread.hasKey("kLoginUserAuthId"));
  EXPECT_FALSE(reread.hasKey("kLoginUserPassword"));
  EXPECT_EQ(rg::store::CredentialStore::shared()->readText("kLoginUserAuthId"), "AUTH-1");
  EXPECT_EQ(user->userAuthId(), "AUTH-1");
  EXPECT_EQ(user->userPassword(), "abc123");
  EXPECT_EQ(user->currentLoginAuthenticateType(), 7);
  // A stored value that is not decimal text reads back as kind 0.
  prefs().setObject("CurrentLoginAuthencicate", "junk");
  EXPECT_EQ(user->currentLoginAuthenticateType(), 0);

  // Writing none removes the entry.
  user->setUserName(std::nullopt);
  user->setUserAuthId(std::nullopt);
  EXPECT_FALSE(prefs().hasKey("kLoginUserName"));
  EXPECT_FALSE(user->userAuthId());
}

// Only kinds 1, 3 and 4 keep token information. It lives in the credential store under a per-kind
// key, and the preferences stay empty.
TEST_F(VTUserTest, TokenInformationExistsOnlyForOutsideAccounts) {
  user->setCurrentAuthenticateUserInfo(rg::ValueDict{{"auth_code", "C1"}, {"access_token", "T1"}},
                                       VTAuthenticateTypeAlipay);
  user->setCurrentAuthenticateUserInfo(rg::ValueDict{{"uid", "sina-10001"}, {"access_token", ""}},
                                       VTAuthenticateTypeSinaWeibo);
  auto alipay = user->currentAuthenticateUserInfoByType(VTAuthenticateTypeAlipay);
  ASSERT_TRUE(alipay);
  EXPECT_EQ((*alipay)["access_token"].asString(), "T1");
  // An empty access token is kept as an empty string, not dropped.
  EXPECT_EQ((*user->currentAuthenticateUserInfoByType(1))["access_token"].asString(), "");
  EXPECT_TRUE(rg::store::CredentialStore::shared()->readDictionary("authenticateType_alipay"));
  EXPECT_TRUE(prefs().dictionaryRepresentation().empty());  // nothing of it in the preferences
  // Writing token information for any other kind is accepted, but nothing can be read back.
  for (int32_t kind : {0, 2, 5, 6, 7}) {
    user->setCurrentAuthenticateUserInfo(rg::ValueDict{{"uid", "x"}}, kind);
    EXPECT_FALSE(user->currentAuthenticateUserInfoByType(kind)) << kind;
  }
  // Kinds 1, 3, 4 and 7 have a display name; every other kind listed yields the empty string.
  struct Case {
    int32_t kind;
    const char* name;
  } names[] = {{1, "新浪微博"}, {3, "腾讯账号"}, {4, "支付宝"}, {7, "手机"},
               {5, ""},         {6, ""},         {0, ""},       {2, ""}};
  for (const auto& n : names)
    EXPECT_EQ(VTUser::getAuthenticateTypeString(n.kind), n.name) << n.kind;
}

// Sets every field, then logs out. The sign-in state, contact data, credential map and every
// kind's token must go, while the password, last account and last member-card data must stay.
TEST_F(VTUserTest, LogoutForgetsTheSignInButKeepsWhatOutlivesIt) {
  user->setLogined(true);
  user->setUserName("testuser");
  user->setUserAuthId("AUTH-1");
  user->setUserPassword("abc123");
  user->setUserMobileNum("13800138000");
  user->setCurrentLoginAuthenticateType(VTAuthenticateTypeAccount);
  user->setCredentialAuthenticateUserType(rg::ValueDict{{"手机", "13800138000"}});
  user->setLastLoginAccount("testuser");
  user->setLastLoginMBCData(rg::ValueDict{{"Login_MBC_Data_MBC_Num", "8800000001"}});
  // A token of another kind than the current sign-in is removed too, so no later start signs in
  // with a stale wallet token.
  user->setCurrentAuthenticateUserInfo(rg::ValueDict{{"auth_code", "C"}, {"access_token", "T"}},
                                       VTAuthenticateTypeAlipay);
  user->setCurrentAuthenticateUserInfo(rg::ValueDict{{"uid", "q"}, {"access_token", "T"}},
                                       VTAuthenticateTypeQQ);

  user->logout();
  EXPECT_FALSE(user->isLogin());
  EXPECT_FALSE(user->userName());
  EXPECT_FALSE(user->userAuthId());
  EXPECT_FALSE(user->userMobileNum());
  EXPECT_FALSE(user->credentialAuthenticateUserType());
  // Logout writes the kind as the text "0" rather than removing the entry.
  EXPECT_EQ(prefs().objectForKey("CurrentLoginAuthencicate"), rg::Value("0"));
  EXPECT_EQ(user->currentLoginAuthenticateType(), 0);
  for (int32_t kind : {1, 3, 4})
    EXPECT_FALSE(user->currentAuthenticateUserInfoByType(kind)) << kind;
  // The saved password survives logout.
  EXPECT_EQ(user->userPassword(), "abc123");
  EXPECT_EQ(user->lastLoginAccount(), "testuser");
  ASSERT_TRUE(user->lastLoginMBCData());
  EXPECT_EQ((*user->lastLoginMBCData())["Login_MBC_Data_MBC_Num"].asString(), "8800000001");
}

}  // namespace
