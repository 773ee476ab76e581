#include "sandbox/StaticFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using rg::sandbox::StaticFile;

// Files are made when first asked for: the same file however many threads ask at once, and the
// same bytes as the whole list, each of the type it is served with.
TEST(StaticFiles, EachFileIsMadeOnceWhenFirstAskedForFromAnyThread) {
  std::vector<const StaticFile*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back(
        [&seen, i] { seen[i] = rg::sandbox::staticFile("poster_U001_240x320.png"); });
  for (auto& t : threads) t.join();
  ASSERT_TRUE(seen[0]);
  for (const StaticFile* f : seen) EXPECT_EQ(f, seen[0]);

  struct Case {
    const char* name;
    const char* type;
    const char* magic;
  };
  const Case cases[] = {{"start_640x1136.png", "image/png", "\x89PNG"},
                        {"poster_U001_240x320.png", "image/png", "\x89PNG"},
                        {"magazine3.pdf", "application/pdf", "%PDF"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const StaticFile* f = rg::sandbox::staticFile(c.name);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->type, c.type);
    EXPECT_EQ(f->bytes.rfind(c.magic, 0), 0u);
  }
  EXPECT_EQ(rg::sandbox::staticFile("no_such_file.png"), nullptr);
  EXPECT_EQ(rg::sandbox::staticFile("../Store.db"), nullptr);

  const auto& all = rg::sandbox::staticFiles();
  EXPECT_GT(all.size(), 20u);
  for (const auto& [name, file] : all) {
    const StaticFile* one = rg::sandbox::staticFile(name);
    ASSERT_TRUE(one) << name;
    EXPECT_EQ(one->type, file.type) << name;
    EXPECT_EQ(one->bytes, file.bytes) << name;
  }
}

}  // namespace
