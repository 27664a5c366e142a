/*
 * Draws a percentage bar over itself with carriage returns and wipes it again. Start sets the
 * label and the moment from which Update counts its interval; drawn_ mirrors the text on the
 * screen, so that Update can skip an unchanged line and Clear knows how many columns to blank.
 * Other output to the same terminal line has to be preceded by Clear, or the two mix.
 */
#include "fmthost/progress.h"

#include <cstdint>

namespace fmthost {

ProgressBar::ProgressBar(std::FILE* stream, bool enabled) : stream_(stream), enabled_(enabled) {
  Start("");
}

ProgressBar::~ProgressBar() {
  Clear();
}

void ProgressBar::Start(std::string label) {
  Clear();
  label_ = std::move(label);
  last_draw_ = Clock::now();
}

void ProgressBar::Update(uint64_t position, uint64_t size) {
  if (!enabled_)
    return;
  const Clock::time_point now = Clock::now();
  if (now - last_draw_ < kRedrawInterval)
    return;
  // Moved on even if the text proves unchanged, so rendering is limited to once per interval as
  // well.
  last_draw_ = now;
  const std::string line = Render(label_, Percent(position, size), kBarWidth);
  if (line == drawn_)
    return;
  // Spaces wipe what a longer earlier line left; no terminal escapes are needed, so any
  // console shows it alike.
  std::fprintf(stream_, "\r%s", line.c_str());
  // Going from 40 characters to 36 writes 4 spaces, then the line again to leave the cursor at its
  // end.
  if (drawn_.size() > line.size())
    std::fprintf(stream_, "%s\r%s", std::string(drawn_.size() - line.size(), ' ').c_str(),
                 line.c_str());
  std::fflush(stream_);
  drawn_ = line;
}

void ProgressBar::Clear() {
  if (drawn_.empty())
    return;
  std::fprintf(stream_, "\r%s\r", std::string(drawn_.size(), ' ').c_str());
  std::fflush(stream_);
  drawn_.clear();
}

unsigned ProgressBar::Percent(uint64_t position, uint64_t size) {
  if (size == 0)
    return 0;
  if (position >= size)
    return 100;
  // position < size, so position * 100 overflows only for sizes above 2^57 bytes; divide
  // the size first there.
  if (position > UINT64_MAX / 100) {
    const uint64_t percent = position / (size / 100);
    return static_cast<unsigned>(percent < 100 ? percent : 100);
  }
  return static_cast<unsigned>(position * 100 / size);
}

std::string ProgressBar::Render(const std::string& label, unsigned percent, size_t bar_width) {
  if (percent > 100)
    percent = 100;
  // Rounds down: 42 percent of 30 cells fills 12, and 99 percent fills 29.
  const size_t filled = bar_width * percent / 100;
  std::string line = label;
  if (!line.empty())
    line += ' ';
  char number[8];
  std::snprintf(number, sizeof(number), "%3u%%", percent);
  line += number;
  line += " [";
  line.append(filled, '#');
  line.append(bar_width - filled, '.');
  line += ']';
  return line;
}

}  // namespace fmthost
