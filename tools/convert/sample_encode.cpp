/*
 * Estimates the bit rate of one stream by encoding three short pieces taken at a quarter, a half
 * and three quarters of the source. The total bytes written are then divided by the total length
 * of the pieces. Each piece is added as a task on the component, and StartTask(0) is called once
 * after all of them have been added. The files are then measured and deleted, and the tasks are
 * cleared. The result is in bits per second, and 0 when nothing could be measured.
 */
#include "tools/convert/sample_encode.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

namespace tovi::convert {

double SampleBitRate(TFFmpegComponent& AComponent, const TInputOptions& AInput,
                     const TOutputOptions& AOutput, bool AVideo, std::int64_t ADurationUS,
                     const std::string& AFolder, std::int64_t APieceUS) {
  if (ADurationUS <= 0) return 0;
  // The piece is capped at the source length: a 10 s piece on a 4 s source becomes 4 s, and every
  // start then clamps to 0.
  const std::int64_t piece = std::min(APieceUS, ADurationUS);
  const std::string extension = std::filesystem::path(AOutput.FileName).extension().string();
  std::vector<std::string> files;
  for (const double at : {0.25, 0.5, 0.75}) {
    TInputOptions input = AInput;
    // Centred on its place, and inside the source.
    const std::int64_t start = std::clamp<std::int64_t>(
        std::int64_t(at * double(ADurationUS)) - piece / 2, 0, ADurationUS - piece);
    // The offset is counted from the user's own start time, if one was given.
    input.StartTime = (AInput.StartTime > 0 ? AInput.StartTime : 0) + start;
    TOutputOptions output = AOutput;
    // Named by the process, so that two runs at once do not share a piece.
    output.FileName = AFolder + "/tovi-sample-" + std::to_string(::getpid()) + "-" +
                      std::to_string(files.size()) + extension;
    output.Duration = piece;
    (AVideo ? output.DisableAudio : output.DisableVideo) = true;
    output.DisableSubtitle = true;
    const int task = AComponent.AddTask(input.FileName, &input);
    if (task < 0) continue;
    if (!AComponent.SetOutputFile(task, output.FileName, &output)) {
      AComponent.RemoveTask(task);
      continue;
    }
    files.push_back(output.FileName);
  }
  if (files.empty()) return 0;
  AComponent.StartTask(0);
  std::int64_t bytes = 0;
  int made = 0;
  for (const std::string& file : files) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    // Missing or empty files are not counted, so `made` counts only the pieces that were actually
    // written.
    if (!ec && size > 0) {
      bytes += std::int64_t(size);
      ++made;
    }
    std::filesystem::remove(file, ec);
  }
  AComponent.ClearTasks();
  // For example, 1,500,000 bytes from three 2 s pieces gives 12,000,000 bits over 6 s, which is
  // 2,000,000 bit/s.
  return made > 0 ? double(bytes) * 8 / (double(piece) / 1e6 * made) : 0;
}

}  // namespace tovi::convert
