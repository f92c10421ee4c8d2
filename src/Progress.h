// Progress: one line on standard error that says where a long run is, for a
// user watching a terminal. It appears only once the run has lasted a while,
// is redrawn a few times a second at most and erased when the run ends, and
// is never written when standard error is not a terminal (or with -q), so
// logs and pipes never see it.
#pragma once

#include <chrono>

class Progress {
 public:
  // Enabled when `wanted` and standard error is a terminal; the line shows
  // from `delay` on.
  Progress(bool wanted, std::chrono::milliseconds delay);
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  ~Progress() { erase(); }

  // `done` of `total` units (e.g. "MB", "entries", "clauses") of `phase`.
  void show(const char* phase, long long done, long long total, const char* unit) {
    if (enabled) draw(phase, done, total, unit);
  }
  // The same, for callers in a tight loop: only one call in 4096 looks at the clock.
  void tick(const char* phase, long long done, long long total, const char* unit) {
    if (enabled && (++calls & 4095) == 0) draw(phase, done, total, unit);
  }
  // Removes the line, if drawn.
  void erase();

 private:
  using Clock = std::chrono::steady_clock;
  void draw(const char* phase, long long done, long long total, const char* unit);

  bool enabled;
  bool drawn = false;
  unsigned calls = 0;
  Clock::time_point start;
  Clock::time_point shown;
  std::chrono::milliseconds delay;
};
