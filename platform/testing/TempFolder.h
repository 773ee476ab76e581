#pragma once
// An empty folder for one test, named after the process and the test so that test programs run
// side by side; removed again when the object goes.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace rg::testing {

class TempFolder {
 public:
  explicit TempFolder(const std::string& prefix = "rg") : path_(freshFolder(prefix)) {}
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }

 private:
  static std::string freshFolder(const std::string& prefix) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name =
        info ? std::string(info->test_suite_name()) + "-" + info->name() : "outside-a-test";
    std::replace(name.begin(), name.end(), '/', '_');  // parameterised tests
    std::string folder = (std::filesystem::temp_directory_path() /
                          (prefix + "-" + std::to_string(getpid()) + "-" + name))
                             .string();
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
  }
  std::string path_;
};

}  // namespace rg::testing
