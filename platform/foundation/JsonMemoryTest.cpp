// Memory that runs out at any one allocation while a text is read. A program of its own: it puts
// its own allocator in place of the process's, which fails the one allocation a test names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "Json.h"
#include "Paths.h"
#include "Preferences.h"

namespace {
// The allocation of this thread that fails, counted from 1 (0: none), and whether it came.
thread_local long tFailAt = 0;
thread_local bool tRanOut = false;

void* allocate(std::size_t size) {
  if (tFailAt > 0 && --tFailAt == 0) {
    tRanOut = true;
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& t) noexcept {
  return operator new(size, t);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace rg {
namespace {

// Wherever memory runs out, in the parser, in the values or in letting either go, the text
// gives an error and no value: the process goes on, and the next parse reads as before.
TEST(JsonMemoryTest, MemoryRunningOutAnywhereInAParseGivesAnErrorAndNoValue) {
  const std::string text = R"({"city":"广州","kept":{"13800000000":[{"paymentId":"2024","total":)"
                           R"(112.5,"sent":true,"cinema":null}]},"list":[1,-2,[],{}],"long":")" +
                           std::string(200, 'x') + R"("})";
  const auto whole = json::parse(text);
  ASSERT_TRUE(whole);
  long failures = 0;
  for (long at = 1;; ++at) {
    SCOPED_TRACE("allocation " + std::to_string(at));
    Error error;
    tRanOut = false;
    tFailAt = at;
    const auto value = json::parse(text, &error);
    tFailAt = 0;
    if (!tRanOut) {  // every allocation of the parse has failed once
      ASSERT_TRUE(value);
      EXPECT_EQ(*value, *whole);
      break;
    }
    ++failures;
    EXPECT_FALSE(value);
    EXPECT_EQ(error.domain, json::kJsonErrorDomain);
    EXPECT_EQ(error.code, json::kJsonErrorCannotHold) << error.failureReason;
  }
  EXPECT_GT(failures, 20);
}

// Wherever memory runs out while the preferences are written, the write fails and the process
// goes on: the file stays as it was, no temporary file is left, and the next write is made.
TEST(JsonMemoryTest, MemoryRunningOutAnywhereInAPreferencesWriteFailsIt) {
  char folder[] = "/tmp/rg-prefs-memory-XXXXXX";
  ASSERT_TRUE(::mkdtemp(folder));
  const std::string file = std::string(folder) + "/preferences.json";
  {
    Preferences p(file);
    p.setObject("current_city", "广州");
    ASSERT_TRUE(p.synchronize());
  }
  const std::string was = paths::readFile(file).value_or("");
  long failures = 0;
  for (long at = 1;; ++at) {
    SCOPED_TRACE("allocation " + std::to_string(at));
    Preferences p(file);
    p.setObject("last_member_card", "8800000001");
    p.setObject("kept", ValueDict{{"13800000000", ValueArray{ValueDict{{"paymentId", "2024"}}}}});
    bool written = false, threw = false;
    tRanOut = false;
    tFailAt = at;
    try {
      written = p.synchronize();
    } catch (...) {
      threw = true;
    }
    tFailAt = 0;
    ASSERT_FALSE(threw);
    if (!tRanOut) {  // every allocation of the write has failed once
      EXPECT_TRUE(written);
      EXPECT_EQ(Preferences(file).stringForKey("last_member_card"), "8800000001");
      break;
    }
    ++failures;
    EXPECT_FALSE(written);
    EXPECT_TRUE(p.lastError());
    EXPECT_EQ(paths::readFile(file).value_or(""), was);
    EXPECT_EQ(paths::listDirectory(folder), std::vector<std::string>{"preferences.json"});
    p.removeObject("last_member_card");  // not written when it goes away
    p.removeObject("kept");
  }
  EXPECT_GT(failures, 5);
  paths::removePath(folder);
}

}  // namespace
}  // namespace rg
