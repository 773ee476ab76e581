#include "platform/foundation/Crypto.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

#include "platform/foundation/GlobalWork.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"

namespace {

TEST(CryptoTest, Base64AsTheLibraryWritesAndReadsIt) {
  struct Case {
    const char* name;
    const char* bytes;
    const char* text;  // as written
    const char* read;  // also read as the bytes
  };
  for (const Case& c : {
           Case{"nothing", "", "", ""},
           Case{"one byte", "f", "Zg==", "Zg=="},
           Case{"two bytes", "fo", "Zm8=", "Zm8="},
           Case{"whole groups", "foobar", "Zm9vYmFy", "Zm9v\nYmFy"},
           Case{"Chinese", "影院", "5b2x6Zmi", "5b2x\r\n6Zmi\n"},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rg::crypto::base64Encode(c.bytes), c.text);
    EXPECT_EQ(rg::crypto::base64Decode(c.read), std::optional<std::string>(c.bytes));
  }
  for (const char* malformed : {"Zm9v!", "Zm9vY", "Z===", "=Zm9"}) {
    SCOPED_TRACE(malformed);
    EXPECT_EQ(rg::crypto::base64Decode(malformed), std::nullopt);
  }
}

TEST(CryptoTest, ADecryptionWithTheWrongKeyOrALengthNotOfBlocksIsRefused) {
  std::array<unsigned char, 24> key{}, other{};
  other.fill(0x5a);  // the lowest bit of each byte is parity, which the cipher ignores
  const std::array<unsigned char, 8> iv{1, 2, 3, 4, 5, 6, 7, 8};
  auto sealed = rg::crypto::tripleDesCbc(true, key, iv, "a secret of some length");
  ASSERT_TRUE(sealed);
  EXPECT_EQ(sealed->size() % 8, 0u);
  EXPECT_EQ(rg::crypto::tripleDesCbc(false, key, iv, *sealed),
            std::optional<std::string>("a secret of some length"));
  // The wrong key almost always leaves a padding that does not check; this one does not.
  EXPECT_EQ(rg::crypto::tripleDesCbc(false, other, iv, *sealed), std::nullopt);
  EXPECT_EQ(rg::crypto::tripleDesCbc(false, key, iv, sealed->substr(0, 7)), std::nullopt);
}

// The library first opened on a worker, after the pool exists: the process must still end with
// every worker's crypto state freed, which the leak check at the ordinary exit sees.
void openTheLibraryFirstOnAWorkerThenExit() {
  rg::RunLoop::main();
  std::atomic<int> done{0};
  std::atomic<bool> right{false};
  rg::dispatchGlobal([&] { ++done; });
  rg::dispatchGlobal([&] {
    right = rg::text::md5Hex("abc", false) == "900150983cd24fb0d6963f7d28e17f72" &&
            rg::text::randomInRange(1, 6) <= 6;
    ++done;
  });
  rg::RunLoop::main().runUntil([&] { return done == 2; }, 30);
  std::exit(right ? 0 : 1);
}

TEST(CryptoTest, OpenedFirstOnAWorkerTheProcessStillEndsCleanly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: nothing has opened it
  EXPECT_EXIT(openTheLibraryFirstOnAWorkerThenExit(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
