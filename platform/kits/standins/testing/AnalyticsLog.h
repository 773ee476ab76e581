#pragma once
// The analytics stand-in's log as tests read it: the kind and name of each line, in order.
#include <fstream>
#include <string>
#include <vector>

#include "platform/foundation/Text.h"
#include "platform/kits/standins/Analytics.h"

namespace rg::kits::testsupport {

struct AnalyticsRecord {
  std::string kind, name;  // "page_begin", "page_end", "event" or "start"; "" where absent
};

// Every line of the log written so far (Analytics::logFilePath()).
inline std::vector<AnalyticsRecord> analyticsRecords() {
  std::ifstream log(Analytics::shared().logFilePath());
  std::vector<AnalyticsRecord> out;
  for (std::string line; std::getline(log, line);) {
    const auto fields = rg::text::split(line, "\t");
    out.push_back({fields.size() > 1 ? fields[1] : "", fields.size() > 2 ? fields[2] : ""});
  }
  return out;
}

}  // namespace rg::kits::testsupport
