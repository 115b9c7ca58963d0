// The engine component's ordered list of tasks. It owns them: removing or clearing frees them.
#pragma once

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <vector>

#include "engine/ffmpeg.h"

namespace tovi {

// The list's structure is guarded by a short lock of its own, so worker threads may look up
// positions while the main thread reads. Freeing a task waits for its worker and happens outside
// that lock. Callers keep tasks from being removed while they use a task they looked up (the
// component serialises its operations for that).
class TFFmpegList {
 public:
  TFFmpegList() = default;
  TFFmpegList(const TFFmpegList&) = delete;
  TFFmpegList& operator=(const TFFmpegList&) = delete;
  ~TFFmpegList() { Clear(); }

  // Returns the position of the added task.
  int Add(std::unique_ptr<TFFmpeg> ATask);
  // Frees every task, in list order.
  void Clear();
  // Frees the task at AIndex; throws std::out_of_range for a bad position.
  void Delete(int AIndex);
  // The task at AIndex; throws std::out_of_range for a bad position.
  TFFmpeg* Items(int AIndex) const;
  // The position of ATask, or -1.
  int IndexOf(const TCustomFFmpeg* ATask) const;
  int Count() const;

  // Broadcasts to every task, in list order.
  void SuspendAll();
  void ResumeAll();
  // StopConvert on every task; with AWait each running task is waited for in turn.
  void StopAll(bool AWait);
  void SetPreviewBit(bool AOn);
  void SetPreviewBitmapBit(bool AOn);

 private:
  std::vector<TFFmpeg*> Snapshot() const;
  void SetFlag(std::uint8_t ABit, bool AOn);

  mutable std::shared_mutex FLock;
  std::vector<std::unique_ptr<TFFmpeg>> FItems;
};

}  // namespace tovi
