#pragma once
// Our code and its floor (what a plain program does for the same work) timed in pairs: each pair
// runs both back to back, the order alternating, so the load of a shared machine falls on both.
// The figures are the medians of each side and of the pairs' own ratios, with the spread of
// those ratios. Times are the thread's CPU time: on a machine shared by more busy programs than it
// has cores, wall time mostly measures how often the bench was made to wait for a core.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace rg::bench {

struct PairedFigures {
  int pairs = 0;
  double ours = 0, floor = 0;  // medians, milliseconds
  double ratio = 0;            // median of the pairs' ratios
  double low = 0, high = 0;    // their 10th and 90th percentiles
  bool cpu = false;            // times of the thread's CPU (runPaired), not of the wall
};

inline double percentileOf(const std::vector<double>& values, double q) {
  if (values.empty()) return 0;
  std::vector<double> v;
  v.reserve(values.size());
  v.insert(v.end(), values.begin(), values.end());
  std::sort(v.begin(), v.end());
  const double at = q * double(v.size() - 1);
  const size_t i = size_t(at);
  if (i + 1 >= v.size()) return v.back();
  return v[i] + (v[i + 1] - v[i]) * (at - double(i));
}

// Milliseconds of this thread's CPU time.
inline double threadMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

inline double timedMs(const std::function<void()>& work) {
  const double start = threadMs();
  work();
  return threadMs() - start;
}

// The figures of two series of runs, one of each side a pair (times or any other measure).
inline PairedFigures figuresOf(const std::vector<double>& ours, const std::vector<double>& floor) {
  std::vector<double> ratios;
  for (size_t i = 0; i < ours.size() && i < floor.size(); ++i)
    if (floor[i] > 0) ratios.push_back(ours[i] / floor[i]);
  PairedFigures f;
  f.pairs = int(std::min(ours.size(), floor.size()));
  f.ours = percentileOf(ours, 0.5);
  f.floor = percentileOf(floor, 0.5);
  f.ratio = percentileOf(ratios, 0.5);
  f.low = percentileOf(ratios, 0.1);
  f.high = percentileOf(ratios, 0.9);
  return f;
}

// `prepare` (untimed, may be empty) runs before each side of each pair.
inline PairedFigures runPaired(int pairs, const std::function<void()>& ours,
                               const std::function<void()>& floor,
                               const std::function<void()>& prepare = {}) {
  std::vector<double> a, b;
  auto side = [&](const std::function<void()>& work) {
    if (prepare) prepare();
    return timedMs(work);
  };
  for (int i = 0; i < pairs; ++i) {
    double x = 0, y = 0;
    if (i % 2) {
      y = side(floor);
      x = side(ours);
    } else {
      x = side(ours);
      y = side(floor);
    }
    a.push_back(x);
    b.push_back(y);
  }
  PairedFigures f = figuresOf(a, b);
  f.cpu = true;
  return f;
}

// One line: "<what>: X ms, floor (<floor>) Y ms; ratio R (spread, pairs; target) OK"; a target
// of 0 or less is none. The figures are in `unit` (milliseconds unless said).
inline bool printPaired(const char* what, const char* floorName, const PairedFigures& f,
                        double target = 0, const char* unit = "ms") {
  const bool ok = target <= 0 || f.ratio <= target;
  char goal[48] = "";
  if (target > 0) std::snprintf(goal, sizeof goal, "; target <= %.2f", target);
  std::printf(
      "%s: %.3f %s%s, floor (%s) %.3f %s; ratio %.2f (pairs' 10-90%%: %.2f-%.2f, %d pairs%s)%s\n",
      what, f.ours, unit, f.cpu ? " CPU" : "", floorName, f.floor, unit, f.ratio, f.low, f.high,
      f.pairs, goal,
      target <= 0 ? ""
      : ok        ? " OK"
                  : " MISSED");
  return ok;
}

}  // namespace rg::bench
