/*
 * Keeps the probes of a task's inputs, each made on first request and let go of the inputs before
 * they close. It also holds the list that owns the tasks. The list hands them out by index, finds
 * one by its engine pointer, and passes pause, resume, cancel and preview switches to every task.
 */
#include "FFTranscoder/FFmpegTask.h"

// Lets the probes release the inputs they describe before they are destroyed with this object.
TFFmpeg::~TFFmpeg() { InputsClosing(); }

TAVProbe* TFFmpeg::Probe(int fileIndex) {
  if (fileIndex < 0 || fileIndex >= kMaxFiles) return nullptr;
  auto& probe = probes_[static_cast<size_t>(fileIndex)];
  // A probe is made only when asked for, so ExistingProbe stays null for inputs never probed.
  if (!probe) probe = std::make_unique<TAVProbe>();
  return probe.get();
}

TAVProbe* TFFmpeg::ExistingProbe(int fileIndex) const {
  if (fileIndex < 0 || fileIndex >= kMaxFiles) return nullptr;
  return probes_[static_cast<size_t>(fileIndex)].get();
}

void TFFmpeg::InputsClosing() {
  // Only probes holding an opened context they do not own are closed; probes that own theirs or
  // have none are left alone.
  for (auto& probe : probes_)
    if (probe && probe->FormatContext() && !probe->OwnsContext()) probe->CloseFile();
}

int TFFmpegList::Add(std::unique_ptr<TFFmpeg> task) {
  tasks_.push_back(std::move(task));
  return Count() - 1;
}

void TFFmpegList::Clear() {
  // One by one, so that a task still reporting its end finds the list as it was until it goes.
  while (!tasks_.empty()) tasks_.pop_back();
}

void TFFmpegList::Delete(int index) {
  if (index < 0 || index >= Count()) return;
  // Erasing shifts every later task down one place, so indices taken before a Delete no longer
  // name the same tasks.
  tasks_.erase(tasks_.begin() + index);
}

TFFmpeg* TFFmpegList::Get(int index) const {
  return index >= 0 && index < Count() ? tasks_[static_cast<size_t>(index)].get() : nullptr;
}

int TFFmpegList::IndexOf(const TCustomFFmpeg* task) const {
  for (int i = 0; i < Count(); ++i)
    if (tasks_[static_cast<size_t>(i)].get() == task) return i;
  // -1 when the engine is not in the list, for example after it was removed.
  return -1;
}

void TFFmpegList::PauseAll() {
  for (auto& task : tasks_)
    if (task->Running()) task->PauseConvert();
}

void TFFmpegList::ResumeAll() {
  for (auto& task : tasks_)
    if (task->Paused()) task->ResumeConvert();
}

void TFFmpegList::CancelAll(bool wait) {
  for (auto& task : tasks_) task->CancelConvert(wait);
}

void TFFmpegList::SetPreviewAll(bool on) {
  for (auto& task : tasks_) task->SetPreview(on);
}

void TFFmpegList::SetPreviewBitmapAll(bool on) {
  for (auto& task : tasks_) task->SetPreviewBitmap(on);
}
