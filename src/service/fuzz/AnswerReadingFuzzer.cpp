// libFuzzer's entry: every input is read as an answer and as the inner document of one, by the
// service and by libxml2 trees alone; a difference stops the run with the input kept.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "src/service/fuzz/AnswerReadings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Larger inputs only make each run slower: every shape fits in far less.
  if (size > 64 * 1024) return -1;
  const std::string input(reinterpret_cast<const char*>(data), size);
  if (auto d = vt_answer_readings::inputDifference(input)) {
    std::fprintf(stderr, "the readings differ: %s\n", d->c_str());
    std::abort();
  }
  return 0;
}
