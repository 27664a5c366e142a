// The progress bar: how far through the archive file the plug-in is, drawn on one line
// of a terminal and wiped when the operation ends or another line is printed.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace fmthost {

class ProgressBar {
 public:
  using Clock = std::chrono::steady_clock;

  // Draws on stream; a disabled bar draws nothing at all (stream not a terminal).
  ProgressBar(std::FILE* stream, bool enabled);
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // Starts a new phase ("reading", "testing", ...) from zero. The bar shows itself only
  // when a phase lasts longer than one redraw interval, so quick operations do not flash.
  void Start(std::string label);
  // A position in the archive of the given size; redrawn at most every kRedrawInterval.
  void Update(uint64_t position, uint64_t size);
  // Wipes the bar, if one is on the screen, so that the next output starts a clean line.
  void Clear();

  // The whole-number percentage; 0 for an unknown (zero) size, at most 100.
  static unsigned Percent(uint64_t position, uint64_t size);
  // One line of the bar: "label  42% [########..........]".
  static std::string Render(const std::string& label, unsigned percent, size_t bar_width);

  static constexpr Clock::duration kRedrawInterval = std::chrono::milliseconds(100);
  static constexpr size_t kBarWidth = 30;

 private:
  std::FILE* stream_;
  bool enabled_;
  std::string label_;
  Clock::time_point last_draw_{};
  std::string drawn_;  // the text on the screen now; empty when nothing is drawn
};

}  // namespace fmthost
