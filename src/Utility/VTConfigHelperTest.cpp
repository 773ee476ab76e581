/*
 * Checks VTConfigHelper's Triple-DES against fixed vectors, round trips and bad input, and checks
 * that configuration entries can be replaced and removed.
 */
#include "src/Utility/VTConfigHelper.h"

#include <gtest/gtest.h>

namespace {

TEST(VTConfigHelper, TripleDESKnownVectorsAndRoundTrips) {
  const std::string key = "123456789012345678901234";
  // Vectors written by the openssl command line (des-ede3-cbc, the same key and vector).
  struct Known {
    std::string plain, cipher;
  } known[] = {{"中文 text", "N3gUpJHAErAcE7FwDtxC/A=="}, {"", "YKk4ct/Keog="}};
  for (const auto& k : known) {
    EXPECT_EQ(VTConfigHelper::TripleDES(k.plain, 0, key), k.cipher) << k.plain;
    EXPECT_EQ(VTConfigHelper::TripleDES(k.cipher, 1, key), k.plain) << k.cipher;
  }
  // Lengths of 1, 8 (one whole block), 9 (one byte past a block) and a long multi-byte text
  // exercise the padding on either side of block boundaries.
  for (const std::string& plain : {std::string("a"), std::string("12345678"),
                                   std::string("123456789"), std::string(1000, 'x') + "影院"}) {
    auto cipher = VTConfigHelper::TripleDES(plain, 0, key);
    ASSERT_TRUE(cipher) << plain;
    EXPECT_EQ(VTConfigHelper::TripleDES(*cipher, 1, key), plain);
    // A wrong key may answer nothing or different text, but never the plain text.
    EXPECT_NE(VTConfigHelper::TripleDES(*cipher, 1, "abcdefghijklmnopqrstuvwx"), plain);
  }
  struct Bad {
    const char* name;
    std::string text;
    int op;
  } bad[] = {
      {"not base64", "@@@@", 1}, {"not a whole block", "YWJj", 1}, {"unknown operation", "x", 2}};
  for (const auto& b : bad) EXPECT_FALSE(VTConfigHelper::TripleDES(b.text, b.op, key)) << b.name;
}

TEST(VTConfigHelper, EntriesCanBeReplacedAndRemoved) {
  // The configuration is shared by the whole process, so the original value is put back at the
  // end.
  const std::string kept = VTConfigHelper::stringForKey("WSConfigure.USER_ID");
  VTConfigHelper::setValueForKey("WSConfigure.USER_ID", rg::Value("other"));
  EXPECT_EQ(VTConfigHelper::stringForKey("WSConfigure.USER_ID"), "other");
  VTConfigHelper::setValueForKey("WSConfigure.USER_ID", std::nullopt);
  EXPECT_EQ(VTConfigHelper::stringForKey("WSConfigure.USER_ID"), "");
  VTConfigHelper::setValueForKey("WSConfigure.USER_ID", rg::Value(kept));
  EXPECT_EQ(VTConfigHelper::stringForKey("WSConfigure.USER_ID"), kept);
}

}  // namespace
