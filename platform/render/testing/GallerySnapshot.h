#pragma once
// Snapshots of the window for the gallery (docs/screens): each picture there has beside it a text
// file of what it shows, the texts drawn. A test that draws a picture of the gallery fails when
// the gallery's copy shows something else, so the gallery cannot fall behind the screens
// unnoticed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/render/Renderer.h"
#include "platform/render/Settle.h"
#include "platform/ui/Window.h"

namespace rg::render::testing {

namespace detail {
// A text with each run of digits as one '#': the clock, the day and the numbers the sandbox draws
// at random differ from run to run, the texts around them do not.
inline std::string withoutNumbers(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (!digit)
      out += text[i];
    else if (i == 0 || text[i - 1] < '0' || text[i - 1] > '9')
      out += '#';
  }
  return out;
}
inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}
// The lines of `a` that `b` lacks, as many times as it lacks them.
inline std::vector<std::string> without(const std::vector<std::string>& a,
                                        const std::vector<std::string>& b) {
  std::map<std::string, int> left;
  for (const auto& l : b) ++left[l];
  std::vector<std::string> out;
  for (const auto& l : a)
    if (left[l]-- <= 0) out.push_back(l);
  return out;
}
inline std::string quoted(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += "\n    \"" + l + "\"";
  return out;
}
}  // namespace detail

// What a window shows, as the gallery keeps it beside its picture: one line per text drawn, its
// numbers as '#' and its line breaks and tabs written out, sorted (cells are drawn in any order).
inline std::string galleryRecord(const std::vector<ShownText>& texts) {
  std::vector<std::string> lines;
  for (const auto& t : texts) {
    if (t.shown.empty()) continue;
    std::string line;
    for (char c : detail::withoutNumbers(t.shown)) {
      if (c == '\\')
        line += "\\\\";
      else if (c == '\n')
        line += "\\n";
      else if (c == '\t')
        line += "\\t";
      else
        line += c;
    }
    lines.push_back(std::move(line));
  }
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// On the manual clock, lets time pass until what moves in the window towards an end of its own has
// come to rest (restsAt), so that a picture shows what a person sees then, not an overlay half
// gone. What keeps moving (a spinner's turn, a light a timer sweeps) holds it no longer than the
// motion under way. On the real clock it waits for nothing.
inline void waitUntilAtRest(Window& window) {
  auto* clock = dynamic_cast<ManualClock*>(&RunLoop::main().clock());
  if (!clock) return;
  RunLoop::main().drain();
  window.layoutIfNeeded();
  const auto end = restsAt(window);
  if (!end || *end <= clock->now()) return;
  clock->advance(*end - clock->now() + 1e-6);
  RunLoop::main().drain();
  window.layoutIfNeeded();
}

// Writes the window as `name`.png with `name`.txt, what it shows, beside it into `buildDir`, or
// with REELGATE_UPDATE_SCREENS=1 into `galleryDir`, once the window is at rest (waitUntilAtRest).
// When the gallery holds the picture, the test fails unless the record beside it lists what the
// window shows now, naming the picture to redraw. Answers the path of the picture written.
inline std::string writeGallerySnapshot(Window& window, const std::string& buildDir,
                                        const std::string& galleryDir, const std::string& name) {
  waitUntilAtRest(window);
  const char* update = std::getenv("REELGATE_UPDATE_SCREENS");
  const bool redraw = update && std::string(update) == "1";
  const std::string dir = redraw ? galleryDir : buildDir;
  std::filesystem::create_directories(dir);
  std::string path = dir + "/" + name + ".png";
  Error error;
  EXPECT_TRUE(writeSnapshot(window, path, &error)) << error.description;
  const std::string shows = galleryRecord(shownTexts(window, 2));
  std::ofstream(dir + "/" + name + ".txt", std::ios::binary | std::ios::trunc) << shows;
  if (redraw) return path;
  const std::string picture = galleryDir + "/" + name + ".png";
  const std::string recordPath = galleryDir + "/" + name + ".txt";
  if (!std::filesystem::exists(picture)) return path;  // not in the gallery
  std::ifstream in(recordPath, std::ios::binary);
  std::ostringstream recorded;
  if (in) recorded << in.rdbuf();
  const auto now = detail::lines(shows), then = detail::lines(recorded.str());
  const auto added = detail::without(now, then), gone = detail::without(then, now);
  if (in && added.empty() && gone.empty()) return path;
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string what;
  if (!in) {
    what = " has no record beside it of what it shows.";
  } else {
    what = " is behind the screen its test draws.";
    if (!added.empty())
      what += "\n  The screen now shows, the picture does not:" + detail::quoted(added);
    if (!gone.empty())
      what += "\n  The picture shows, the screen no longer does:" + detail::quoted(gone);
  }
  ADD_FAILURE() << picture << what << "\n  Redraw it: REELGATE_UPDATE_SCREENS=1 "
                << std::filesystem::read_symlink("/proc/self/exe").string()
                << " --gtest_filter=" << test->test_suite_name() << "." << test->name()
                << "\n  then look at it, and commit it with " << recordPath << ".";
  return path;
}

}  // namespace rg::render::testing
