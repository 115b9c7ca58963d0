// The pieces of the progress line, in the style of the command-line tool.
#pragma once

#include <cstdint>
#include <string>

namespace tovi {

// "frame=%5d fps=%3d q=%3.1f " and "L" on the final report.
std::string ProgressFrameText(int AFrameNumber, int AFPS, float AQuality, bool AIsLast);
// "size=%8.0fkB time=%0.2f bitrate=%6.1fkbits/s", with " dup=%d drop=%d" when either counts.
std::string ProgressSizeText(std::int64_t ASize, double ATime, double ABitRate, int ADup,
                             int ADrop);
// The size summary of the final report.
std::string ProgressSummaryText(std::int64_t AVideo, std::int64_t AAudio, std::int64_t AExtra,
                                std::int64_t ASize);
// Frames per second: frames / seconds rounded, 0 within the first second.
int ProgressFPS(int AFrameNumber, double ASeconds);

}  // namespace tovi
