/*
 * Keeps the tasks as owned pointers in a vector behind a reader-writer lock: lookups share it,
 * while Add, Clear and Delete take it alone. Removal moves tasks out under the lock and destroys
 * them only after releasing it, because destroying a task waits for its worker, and that worker
 * may look up positions meanwhile. Suspend, resume, stop and the preview flags walk a snapshot of
 * raw pointers, so the tasks act without the lock held. A bad index raises std::out_of_range.
 */
#include "engine_component/ffmpeg_list.h"

#include <mutex>
#include <stdexcept>

#include "media/text_helpers.h"

namespace tovi {

namespace {

[[noreturn]] void OutOfBounds(int AIndex) {
  throw std::out_of_range(FormatText("List index out of bounds (%d)", AIndex));
}

}  // namespace

int TFFmpegList::Add(std::unique_ptr<TFFmpeg> ATask) {
  std::unique_lock lk(FLock);
  FItems.push_back(std::move(ATask));
  // The new task's position is the last index, e.g. 2 when two tasks were already in the list.
  return int(FItems.size()) - 1;
}

void TFFmpegList::Clear() {
  std::vector<std::unique_ptr<TFFmpeg>> gone;
  {
    std::unique_lock lk(FLock);
    gone.swap(FItems);
  }
  // In list order; each waits for its worker.
  for (auto& task : gone) task.reset();
}

void TFFmpegList::Delete(int AIndex) {
  // Declared outside the block so the task is destroyed after the lock is released.
  std::unique_ptr<TFFmpeg> gone;
  {
    std::unique_lock lk(FLock);
    if (AIndex < 0 || AIndex >= int(FItems.size())) OutOfBounds(AIndex);
    gone = std::move(FItems[std::size_t(AIndex)]);
    FItems.erase(FItems.begin() + AIndex);
  }
}

TFFmpeg* TFFmpegList::Items(int AIndex) const {
  std::shared_lock lk(FLock);
  // Negative or past-the-end indices raise rather than return null.
  if (AIndex < 0 || AIndex >= int(FItems.size())) OutOfBounds(AIndex);
  return FItems[std::size_t(AIndex)].get();
}

int TFFmpegList::IndexOf(const TCustomFFmpeg* ATask) const {
  std::shared_lock lk(FLock);
  for (std::size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].get() == ATask) return int(i);
  return -1;
}

int TFFmpegList::Count() const {
  std::shared_lock lk(FLock);
  return int(FItems.size());
}

std::vector<TFFmpeg*> TFFmpegList::Snapshot() const {
  std::shared_lock lk(FLock);
  std::vector<TFFmpeg*> tasks;
  tasks.reserve(FItems.size());
  for (const auto& task : FItems) tasks.push_back(task.get());
  return tasks;
}

void TFFmpegList::SuspendAll() {
  for (TFFmpeg* task : Snapshot()) task->SuspendRun();
}

void TFFmpegList::ResumeAll() {
  for (TFFmpeg* task : Snapshot()) task->ResumeRun();
}

void TFFmpegList::StopAll(bool AWait) {
  // Not under the lock: a waiting stop lets workers, which look up positions, finish.
  for (TFFmpeg* task : Snapshot()) task->StopConvert(AWait);
}

void TFFmpegList::SetFlag(std::uint8_t ABit, bool AOn) {
  for (TFFmpeg* task : Snapshot()) {
    const std::uint8_t flags = task->PreviewFlags();
    // Only ABit changes; every other bit keeps its value.
    task->SetPreviewFlags(AOn ? std::uint8_t(flags | ABit) : std::uint8_t(flags & ~ABit));
  }
}

void TFFmpegList::SetPreviewBit(bool AOn) {
  SetFlag(PreviewOn, AOn);
}

void TFFmpegList::SetPreviewBitmapBit(bool AOn) {
  SetFlag(PreviewBitmapOn, AOn);
}

}  // namespace tovi
