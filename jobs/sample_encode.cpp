/*
 * Estimates an encoder's bit rate by queuing up to three short test encodes on the component. The
 * caller pumps main-thread messages while they run on a worker thread, then adds up the sizes of
 * the files made. Each task gets copied options with its own start, length and file name, and the
 * component's task list is cleared at the end.
 */
#include "jobs/sample_encode.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <vector>

#include "media/main_thread.h"

namespace tovi {

double SampleBitRate(TFFmpegComponent& AComponent, const TInputOptions& AInput,
                     const TOutputOptions& AOutput, bool AVideo, std::int64_t ADurationUS,
                     const std::string& AFolder, std::int64_t APieceUS,
                     const std::function<bool()>& ACancelled) {
  const auto cancelled = [&] { return ACancelled && ACancelled(); };
  if (ADurationUS <= 0 || cancelled()) return 0;
  const std::int64_t piece = std::min(APieceUS, ADurationUS);
  const std::string extension = std::filesystem::path(AOutput.FileName).extension().string();
  std::vector<std::string> files;
  for (const double at : {0.25, 0.5, 0.75}) {
    TInputOptions input = AInput;
    // Centred on its place, and inside the source.
    const std::int64_t start = std::clamp<std::int64_t>(
        std::int64_t(at * double(ADurationUS)) - piece / 2, 0, ADurationUS - piece);
    input.StartTime = (AInput.StartTime > 0 ? AInput.StartTime : 0) + start;
    TOutputOptions output = AOutput;
    // Named by the process and the call, so that two runs at once do not share a piece.
    static std::atomic<unsigned> calls{0};
    output.FileName = AFolder + "/tovi-sample-" + std::to_string(::getpid()) + "-" +
                      std::to_string(calls++) + extension;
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
  bool stopped = false;
  if (!files.empty()) {
    // On a worker thread, so that a cancel is seen while a piece is encoded.
    AComponent.StartTask(1);
    // The wait condition records a cancel in stopped. After Stop, the second wait lets the tasks
    // wind down before their files are read and removed.
    WaitWithMessages([&] { return AComponent.AllDone() || (stopped = cancelled()); }, 20);
    if (stopped) AComponent.Stop(true);
    WaitWithMessages([&] { return AComponent.AllDone(); }, 20);
  }
  std::int64_t bytes = 0;
  int made = 0;
  for (const std::string& file : files) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (!ec && size > 0) {
      bytes += std::int64_t(size);
      ++made;
    }
    std::filesystem::remove(file, ec);
  }
  AComponent.ClearTasks();
  // Bits divided by the seconds encoded: three 3 s pieces of 375000 bytes give 9000000 bits over 9
  // s, which is 1000000 bit/s. Only files with a nonzero size count as made.
  return made > 0 && !stopped ? double(bytes) * 8 / (double(piece) / 1e6 * made) : 0;
}

}  // namespace tovi
