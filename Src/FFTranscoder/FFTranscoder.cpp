/*
 * Runs a batch of transcoding tasks: each task is built from input and output options, and files
 * are checked so that no task reads or overwrites a file another task writes. Tasks then start one
 * after another, or up to a concurrency limit, and their progress, previews, hooks and ends go to
 * the owner's handlers. AddTask and SetOutputFile build tasks and are refused while working_ is
 * set. StartTask snapshots every task's files, claims indexes under batchLock_ and starts workers;
 * each task's end passes through DoTerminate, which counts it, may start the next task, and after
 * the last end delivers the batch's end with task index -1. In threaded mode each end is reported
 * on its own thread, chained to the one before; JoinTerminateThreads reaps those threads.
 */
#include "FFTranscoder/FFTranscoder.h"

#include "FFmpegLoader/FFmpegLoader.h"
#include "FFmpegLoader/LibraryKeys.h"
#include "Platform/Format.h"
#include "Platform/MainThread.h"
#include "UnicodeProtocol/UnicodeName.h"

#include "FFmpegLoader/LavError.h"

#include <exception>
#include <future>
#include <map>

namespace {

// Set on the thread that is inside StartTask's loop: a task that ends without a worker there must not start
// the next one itself, or the loop and its end together would start one too many.
thread_local bool tlsStartingBatch = false;

}  // namespace

TCustomFFTranscoder::TCustomFFTranscoder() : probe_(std::make_unique<TAVProbe>()) {}

// Stop(true) first sets remaining_ to 0, so no end can start another task while the batch winds
// down.
TCustomFFTranscoder::~TCustomFFTranscoder() {
  // Every task ends while the list is whole, since its end is reported with its index. A worker inside a
  // main-thread hand-off holds an event lock while it waits for this thread, and a stop cannot wait for it:
  // so the batch's end is waited for here, serving, before any lock is taken.
  Stop(true);
  if (working_) WaitServing([this] { return allDone_.load(); });
  // Joins every delivery thread except one running on this thread; each is waited for while
  // serving, since its handler may need the main thread.
  JoinTerminateThreads(true);
  // No event delivery may still be inside a lock when the state it fills goes.
  { std::lock_guard<std::mutex> lock(hookLock_); }
  { std::lock_guard<std::mutex> lock(previewLock_); }
  { std::lock_guard<std::mutex> lock(progressLock_); }
  { std::lock_guard<std::recursive_mutex> lock(terminateLock_); }
  // The empty lock blocks above return only once no thread holds those locks, so clearing here
  // cannot pull tasks out from under a delivery still running.
  tasks_.Clear();
}

// Throws EComponentBusy, with the operation's name in the message, while a batch has started and
// has not been reset.
void TCustomFFTranscoder::CheckNotWorking(const char* operation) const {
  if (working_) throw EComponentBusy(Format("Cannot %s while working.", operation));
}

bool TCustomFFTranscoder::LoadMediaLibraries(const std::string& folder) {
  TFFmpegLoader& loader = FFLoader();
  loader.SetLibraryFolder(folder);
  // On failure the loader's own message becomes this component's last error.
  if (loader.Load(kTranscoderLibraries)) return true;
  lastErrorMessage_ = loader.LastError();
  return false;
}

void TCustomFFTranscoder::InstallTaskCallbacks(TFFmpeg& task) {
  // The callbacks hold a reference to the task object. It stays valid after the owning pointer
  // moves into tasks_, because the object itself does not move.
  task.OnProgress = [this, &task](const TProgressInfo& progress) { DoProgress(&task, progress); };
  task.OnTerminate = [this](TCustomFFmpeg& ended) { DoTerminate(&ended); };
  task.OnOutputCheck = [this, &task](const std::string& url, const std::string& fileName) {
    return CheckOutputAtRun(&task, url, fileName);
  };
}

namespace {

// Keys for one task's files, inputs first and then outputs, in the task's own order.
TTaskFiles FilesOf(TFFmpeg& task) {
  TTaskFiles files;
  for (const TInputFile& input : task.Inputs()) {
    TFileKey key = FileKeyOf(MediaFileName(input.FileName), input.FileName);
    // The file that was opened, even if its name has since come to mean another.
    if (input.Local) {
      key.Exists = true;
      key.Device = input.Device;
      key.Inode = input.Inode;
    }
    files.Inputs.push_back(std::move(key));
  }
  // An output is keyed by its media URL and by its file name.
  for (const TOutputFile& output : task.Outputs())
    files.Outputs.push_back(FileKeyOf(output.Container->Media.Url(), output.Container->FileName));
  return files;
}

}  // namespace

// Entry i belongs to task i, so a position in the result doubles as a task index in messages and
// in OutputClash.
std::vector<TTaskFiles> TCustomFFTranscoder::AllTaskFiles() const {
  std::vector<TTaskFiles> all;
  for (int i = 0; i < tasks_.Count(); ++i) all.push_back(FilesOf(*tasks_.Get(i)));
  return all;
}

// Checked as an output is actually opened. Returns an empty string when the sender is not in the
// list or when OutputClash finds no clash.
std::string TCustomFFTranscoder::CheckOutputAtRun(const TCustomFFmpeg* sender, const std::string& url,
                                                  const std::string& fileName) const {
  const int index = tasks_.IndexOf(sender);
  // A sender no longer in the list is not checked, so the output is allowed.
  if (index < 0) return "";
  // Other tasks' outputs may have been created since the batch began: their keys are taken again.
  std::vector<TTaskFiles> files = batchFiles_;
  for (TTaskFiles& task : files)
    for (TFileKey& output : task.Outputs) output = FileKeyOf(MediaFileName(output.Name), output.Name);
  return OutputClash(FileKeyOf(url, fileName), index, files);
}

// Returns the new task's index, or -1 with lastErrorMessage_ set. On any failure the half-built
// task is destroyed when the unique_ptr leaves scope.
int TCustomFFTranscoder::AddTask(const std::string& fileName, const TInputOptions* options) {
  CheckNotWorking("AddTask");
  std::unique_ptr<TFFmpeg> task;
  try {
    task = std::make_unique<TFFmpeg>();
    task->SetVerbosity(Verbosity);
    task->SetPreview(preview_);
    task->SetPreviewBitmap(previewBitmap_);
    task->SetPreviewCallback([this](void* sender, const TBitmap& bitmap, int frameNumber, int64_t pts) {
      DoPreviewBitmap(static_cast<TCustomFFmpeg*>(sender), bitmap, frameNumber, pts);
    });
    // The slot the new input takes in the task's per-input option array.
    const int input = static_cast<int>(task->Inputs().size());
    if (input >= TFFmpeg::kMaxFiles) throw FFmpegException(Format("max input files %d reached", TFFmpeg::kMaxFiles));
    if (options) {
      // The caller's options are copied; an empty file name in them is filled with the file being
      // added.
      TInputOptions copy = *options;
      if (copy.FileName.empty()) copy.FileName = fileName;
      task->InputOptions[static_cast<size_t>(input)] = copy;
      // Lines that name streams, presets or video filters are skipped on the input side. Every
      // other line is handed to the task as a plain option.
      for (const TOptionLine& line : ReadOptionLines(options->ExtOptions)) {
        const std::string& name = line.Name;
        if (name == "newvideo" || name == "newaudio" || name == "newsubtitle" || name == "apre" ||
            name == "vpre" || name == "spre" || name == "vfilters" || name == "vf")
          continue;
        task->SetOption(name, line.Value);
      }
      if (!options->ForceFormat.empty()) task->SetOption("f", options->ForceFormat);
      task->SetStartTime(options->StartTime);
      task->SetProgramId(options->ProgramID);
    }
    // A file another task writes would be read after that task destroyed it.
    const TFileKey key = FileKeyOf(MediaFileName(fileName), fileName);
    // The new task is not in the list yet, so every existing task counts as another task here.
    const std::vector<TTaskFiles> others = AllTaskFiles();
    for (size_t other = 0; other < others.size(); ++other)
      for (const TFileKey& written : others[other].Outputs)
        if (SameFile(key, written)) {
          lastErrorMessage_ = Format("%s: the input file is written by task #%d (%s); choose another input",
                                     fileName.c_str(), static_cast<int>(other), written.Name.c_str());
          return -1;
        }
    // The input is opened only after the clash check, so a refused file is never opened.
    if (!task->OpenInput(fileName)) {
      lastErrorMessage_ = task->LastError();
      return -1;
    }
    TAVProbe* probe = task->Probe(input);
    probe->AttachContext(task->Inputs()[static_cast<size_t>(input)].Media->Context());
    InstallTaskCallbacks(*task);
    // The index returned by tasks_.Add is the task's index for every later call.
    return tasks_.Add(std::move(task));
  } catch (const std::exception& error) {
    lastErrorMessage_ = error.what();
    return -1;
  }
}

namespace {

// The names whose values TDefaultList tracks per stream. "vfilters" is renamed to "vf" before this
// test.
bool IsDefaultName(const std::string& name) {
  return name == "acodec" || name == "vcodec" || name == "scodec" || name == "apre" || name == "vpre" ||
         name == "spre" || name == "s" || name == "vf";
}

// The defaults of an output and the option lines that may override them for later streams.
class TDefaultList {
public:
  void SetDefault(const std::string& name, const std::string& value) { defaults_[name] = value; }
  // Unknown names yield a static empty string, so the returned reference stays valid after the
  // call.
  const std::string& Default(const std::string& name) const {
    static const std::string empty;
    auto found = defaults_.find(name);
    return found == defaults_.end() ? empty : found->second;
  }
  // The first non-empty line of a name also fills an empty default. Example: with VideoCodec empty
  // and lines vcodec=a, vcodec=b, the default becomes a. Three Take("vcodec") calls then return a,
  // b, and then a again from the default.
  void AddLine(const TOptionLine& line) {
    if (Default(line.Name).empty()) defaults_[line.Name] = line.Value;
    lines_.push_back(line);
  }
  // The first unused line of that name, else the default.
  std::string Take(const std::string& name) {
    for (auto it = lines_.begin(); it != lines_.end(); ++it) {
      if (it->Name != name) continue;
      std::string value = it->Value;
      lines_.erase(it);
      return value;
    }
    return Default(name);
  }

private:
  std::map<std::string, std::string> defaults_;
  std::vector<TOptionLine> lines_;
};

// Zero and negative values mean unset, and no option is passed.
void SetIfPositive(TCustomFFmpeg& task, const char* name, int64_t value) {
  if (value > 0) task.SetOption(name, std::to_string(value));
}

// An empty string means unset.
void SetIfText(TCustomFFmpeg& task, const char* name, const std::string& value) {
  if (!value.empty()) task.SetOption(name, value);
}

void ApplyStreamDefault(TCustomFFmpeg& task, const std::string& name, const std::string& value) {
  // "vf" is applied even when empty, unlike the other names, which an empty value leaves
  // untouched.
  if (name == "vf") {
    task.SetVideoFilters(value);
    return;
  }
  if (value.empty()) return;
  // Preset names go through ApplyPreset rather than SetOption.
  if (name == "apre" || name == "vpre" || name == "spre")
    task.ApplyPreset(name, value);
  else
    task.SetOption(name, value);
}

// Maps the output options' fields to task options. Text fields are skipped when empty and counts
// when not positive; the remaining fields go to their setters unconditionally.
void ApplyOutputFields(TCustomFFmpeg& task, const TOutputOptions& o) {
  SetIfText(task, "f", o.ForceFormat);
  SetIfPositive(task, "packetsize", o.PacketSize);
  SetIfPositive(task, "muxrate", o.MuxRate);
  task.SetMuxDelay(o.MuxDelay);
  task.SetMuxPreload(o.MuxPreload);
  if (o.DisableAudio) task.SetOption("an", "1");
  task.SetVolume(o.AudioVolume);
  task.SetChannels(o.AudioChannels);
  task.SetSampleRate(o.AudioSampleRate);
  SetIfPositive(task, "ab", o.AudioBitrate);
  SetIfPositive(task, "abt", o.AudioBitrateTolerance);
  SetIfText(task, "alang", o.AudioLanguage);
  task.SetAudioSync(o.AudioSync);
  SetIfText(task, "atag", o.AudioTag);
  if (o.DisableVideo) task.SetOption("vn", "1");
  SetIfText(task, "r", o.FrameRate);
  SetIfText(task, "aspect", o.AspectRatio);
  task.SetCropTop(o.CropTop);
  task.SetCropBottom(o.CropBottom);
  task.SetCropLeft(o.CropLeft);
  task.SetCropRight(o.CropRight);
  SetIfPositive(task, "g", o.GOPSize);
  SetIfPositive(task, "vb", o.VideoBitrate);
  SetIfPositive(task, "maxrate", o.VideoMaxRate);
  SetIfPositive(task, "minrate", o.VideoMinRate);
  SetIfPositive(task, "bt", o.VideoBitrateTolerance);
  SetIfPositive(task, "bufsize", o.VideoBufSize);
  task.SetVideoSync(o.VideoSync);
  SetIfText(task, "vtag", o.VideoTag);
  SetIfText(task, "vlang", o.VideoLanguage);
  if (o.DisableSubtitle) task.SetOption("sn", "1");
  SetIfText(task, "slang", o.SubtitleLanguage);
  task.Options().InputSync = o.InputSync;
  if (o.CopyTimestamps) task.Options().CopyTimestamps = true;
  task.SetStartTime(o.StartTime);
  task.SetRecordingTime(o.RecordingTime);
  const TStreamInfo& m = o.Metadata;
  // Only a non-negative timestamp is converted to Unix seconds and set; a negative one leaves the
  // recording timestamp alone.
  if (m.Timestamp == 0 || m.Timestamp > 0) task.SetRecordingTimestamp(DateTimeToUnixSeconds(m.Timestamp));
  if (m.Year > 0) task.AddMetadata("year", std::to_string(m.Year));
  if (m.Track > 0) task.AddMetadata("track", std::to_string(m.Track));
  const std::pair<const char*, const std::string*> tags[] = {{"title", &m.Title},         {"author", &m.Author},
                                                             {"copyright", &m.Copyright}, {"comment", &m.Comment},
                                                             {"album", &m.Album},         {"genre", &m.Genre}};
  // Tags with empty text are not added.
  for (const auto& [key, value] : tags)
    if (!value->empty()) task.AddMetadata(key, *value);
}

}  // namespace

// Adds the next output to a task and applies its options in a fixed order. Returns false with
// lastErrorMessage_ set on a bad index, a full output list, a file clash, a failed open or an
// exception.
bool TCustomFFTranscoder::SetOutputFile(int taskIndex, const std::string& fileName, const TOutputOptions* options) {
  CheckNotWorking("SetOutputFile");
  TFFmpeg* task = tasks_.Get(taskIndex);
  if (!task) {
    lastErrorMessage_ = Format("Task index %d out of range", taskIndex);
    return false;
  }
  // OutputsAdded counts only outputs that opened, so a failed attempt reuses the same slot.
  const int output = task->OutputsAdded;
  if (output >= TFFmpeg::kMaxFiles) {
    lastErrorMessage_ = Format("max output files %d reached", TFFmpeg::kMaxFiles);
    return false;
  }
  // The proposed output is checked against the current files of every task, passing this task's
  // index.
  if (const std::string clash = OutputClash(FileKeyOf(MediaFileName(fileName), fileName), taskIndex, AllTaskFiles());
      !clash.empty()) {
    lastErrorMessage_ = clash;
    return false;
  }
  auto& slot = task->OutputOptions[static_cast<size_t>(output)];
  try {
    TDefaultList list;
    std::vector<TOptionLine> lines;
    if (options) {
      TOutputOptions copy = *options;
      if (copy.FileName.empty()) copy.FileName = fileName;
      slot = copy;
      const TOutputOptions& o = *options;
      list.SetDefault("acodec", o.AudioCodec);
      list.SetDefault("vcodec", o.VideoCodec);
      list.SetDefault("scodec", o.SubtitleCodec);
      list.SetDefault("apre", o.AudioPreset);
      list.SetDefault("vpre", o.VideoPreset);
      list.SetDefault("spre", o.SubtitlePreset);
      list.SetDefault("s", o.FrameSize);
      list.SetDefault("vf", o.VideoFilters);
      lines = ReadOptionLines(o.ExtOptions);
      // Each line is taken by value, so renaming "vfilters" affects only the default list. The
      // saved lines keep their original names and are filtered again below.
      for (TOptionLine line : lines) {
        if (line.Name == "vfilters") line.Name = "vf";
        if (IsDefaultName(line.Name) && !line.Value.empty()) list.AddLine(line);
      }
      // A target, if one is named, is set before the stream defaults so that those can override
      // its choices.
      if (const std::string type = TargetTypeName(o.TargetType); !type.empty())
        task->SetTarget(type, TargetNormName(o.TargetNorm), FallbackNormName(o.FallbackNorm));
      // An empty default keeps what the target chose, which is the libraries' choice without a target.
      for (const char* name : {"acodec", "vcodec", "scodec", "apre", "vpre", "spre"})
        ApplyStreamDefault(*task, name, list.Default(name));
      // Names handled through the default list, or by the new-stream pass after opening, are left
      // out here.
      for (const TOptionLine& line : lines) {
        const std::string& name = line.Name;
        if (name == "newvideo" || name == "newaudio" || name == "newsubtitle" || name == "apre" ||
            name == "vpre" || name == "spre" || name == "vfilters" || name == "vf" || name == "acodec" ||
            name == "vcodec" || name == "scodec" || name == "s")
          continue;
        task->SetOption(name, line.Value);
      }
      ApplyOutputFields(*task, o);
      ApplyStreamDefault(*task, "s", list.Default("s"));
      ApplyStreamDefault(*task, "vf", list.Default("vf"));
      if (o.CustomHook)
        task->SetHookCallback([this](void* sender, TBitmap& bitmap, int frameNumber, int64_t pts, bool& update,
                                     bool& stopHook) {
          DoCustomHook(static_cast<TCustomFFmpeg*>(sender), bitmap, frameNumber, pts, update, stopHook);
        });
    } else {
      // Without options the slot is emptied, so no earlier options linger in it.
      slot.reset();
    }
    if (task->OpenOutput(fileName, options ? options->Join : false) < 0) {
      lastErrorMessage_ = task->LastError();
      // A failed open also empties the slot, since OutputsAdded was not advanced.
      slot.reset();
      return false;
    }
    ++task->OutputsAdded;
    // Each new-stream line takes the next per-stream values from the list and applies them before
    // the new-stream option itself. With no matching line left, the output's default is used.
    for (const TOptionLine& line : lines) {
      const char* const* names = nullptr;
      static const char* const kAudio[] = {"acodec", "apre", nullptr};
      static const char* const kVideo[] = {"vcodec", "vpre", "s", "vf", nullptr};
      static const char* const kSubtitle[] = {"scodec", "spre", nullptr};
      if (line.Name == "newaudio") names = kAudio;
      else if (line.Name == "newvideo") names = kVideo;
      else if (line.Name == "newsubtitle") names = kSubtitle;
      else continue;
      for (; *names; ++names) ApplyStreamDefault(*task, *names, list.Take(*names));
      task->SetOption(line.Name, line.Value);
    }
    return true;
  } catch (const std::exception& error) {
    lastErrorMessage_ = error.what();
    return false;
  }
}

void TCustomFFTranscoder::RemoveTask(int taskIndex) {
  CheckNotWorking("RemoveTask");
  tasks_.Delete(taskIndex);
}

void TCustomFFTranscoder::ClearTasks() {
  // Allowed once the batch has ended, even before ResetBatch clears working_.
  if (working_ && !allDone_) throw EComponentBusy("Cannot ClearTasks while working.");
  JoinTerminateThreads(true);
  // The last task's worker may still be leaving DoTerminate after it marked the batch done.
  { std::lock_guard<std::recursive_mutex> lock(terminateLock_); }
  tasks_.Clear();
  lastErrorMessage_.clear();
  // Clears working_, so tasks may be edited and a new batch started.
  ResetBatch();
}

void TCustomFFTranscoder::ResetBatch() {
  {
    std::lock_guard<std::mutex> lock(batchLock_);
    finishedCount_ = 0;
    // -1 marks that no batch is running; StartTask sets it back to 0.
    nextIndex_ = -1;
    remaining_ = 0;
  }
  allDone_ = false;
  threaded_ = false;
  working_ = false;
}

// A concurrency of 0 or less runs the tasks unthreaded. In that case this loop starts every task
// in turn, and DoTerminate never starts one.
void TCustomFFTranscoder::StartTask(int concurrency) {
  CheckNotWorking("StartTask");
  {
    std::lock_guard<std::mutex> lock(batchLock_);
    finishedCount_ = 0;
    nextIndex_ = 0;
    remaining_ = tasks_.Count();
  }
  allDone_ = false;
  threaded_ = concurrency > 0;
  // Output keys are snapshotted before working_ is set; CheckOutputAtRun reuses their names.
  batchFiles_ = AllTaskFiles();
  working_ = true;
  // With no tasks the batch's end is delivered at once, under the same lock DoTerminate takes.
  if (tasks_.Count() == 0) {
    // Nothing will ever end, so nothing else would tell the caller the batch is over.
    std::lock_guard<std::recursive_mutex> lock(terminateLock_);
    DeliverFinal();
    return;
  }
  // The flag is cleared by the destructor, so it is reset even if a start throws.
  struct TStarting {
    TStarting() { tlsStartingBatch = true; }
    ~TStarting() { tlsStartingBatch = false; }
  } starting;
  int slots = concurrency;
  // Example: five tasks at concurrency 2 start tasks 0 and 1 here and stop with remaining_ at 3.
  // Ends then start tasks 2, 3 and 4, and the fifth end delivers the batch's end.
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(batchLock_);
      if (remaining_ <= 0) break;
    }
    // A task that ended without a worker (it could not start) leaves its slot free.
    if (StartNextTask() && threaded_ && --slots <= 0) break;
  }
}

// Claims the next index under batchLock_, so a concurrent end and this loop never take the same
// task. Returns true only when a worker was started.
bool TCustomFFTranscoder::StartNextTask() {
  int index;
  {
    std::lock_guard<std::mutex> lock(batchLock_);
    if (remaining_ <= 0) return false;
    --remaining_;
    index = nextIndex_++;
  }
  TFFmpeg* task = tasks_.Get(index);
  if (!task) return false;
  // Converts the millisecond setting to microseconds: 500 becomes 500000.
  task->ProgressIntervalUs = static_cast<int64_t>(progressInterval_) * 1000;
  TWorkerThread* worker = task->StartConvert(threaded_, ThreadPriority);
  // A null worker means no worker was started; the task's index has still been used up.
  if (!worker) return false;
  worker->Start();
  return true;
}

void TCustomFFTranscoder::Pause() { tasks_.PauseAll(); }

void TCustomFFTranscoder::Resume() { tasks_.ResumeAll(); }

// remaining_ is zeroed before the cancel, so an end caused by the cancel starts nothing new.
void TCustomFFTranscoder::Stop(bool wait) {
  {
    std::lock_guard<std::mutex> lock(batchLock_);
    remaining_ = 0;
  }
  tasks_.CancelAll(wait);
}

TAVProbe* TCustomFFTranscoder::GetTaskProbe(int taskIndex, int fileIndex) const {
  TFFmpeg* task = tasks_.Get(taskIndex);
  // Null for an unknown task index.
  return task ? task->ExistingProbe(fileIndex) : nullptr;
}

void TCustomFFTranscoder::SetPreview(bool on) {
  // Kept for tasks added later and applied to those already in the list.
  preview_ = on;
  tasks_.SetPreviewAll(on);
}

void TCustomFFTranscoder::SetPreviewBitmap(bool on) {
  previewBitmap_ = on;
  tasks_.SetPreviewBitmapAll(on);
}

void TCustomFFTranscoder::CallHandler(const std::function<void()>& call) {
  // Runs the handler through Synchronize only when main-thread delivery is requested and the
  // caller is off the main thread; otherwise it runs in place.
  if (TriggerEventInMainThread && !IsMainThread())
    Synchronize(call);
  else
    call();
}

void TCustomFFTranscoder::DoCustomHook(TCustomFFmpeg* sender, TBitmap& bitmap, int frameNumber, int64_t pts,
                                       bool& update, bool& stopHook) {
  if (!OnCustomHook) return;
  // hookInfo_ is shared by all tasks, so the lock serialises hook calls. The handler is called on
  // the worker's thread, with the bitmap's canvas locked.
  std::lock_guard<std::mutex> lock(hookLock_);
  hookInfo_.TaskIndex = tasks_.IndexOf(sender);
  hookInfo_.Bitmap = &bitmap;
  hookInfo_.FrameNumber = frameNumber;
  hookInfo_.PTS = pts;
  hookInfo_.Update = update;
  hookInfo_.StopHook = stopHook;
  {
    std::lock_guard<TCanvas> canvas(bitmap.Canvas());
    OnCustomHook(this, &hookInfo_);
  }
  // The handler's choices are copied back to the task through the reference parameters.
  update = hookInfo_.Update;
  stopHook = hookInfo_.StopHook;
}

void TCustomFFTranscoder::DoPreviewBitmap(TCustomFFmpeg* sender, const TBitmap& bitmap, int frameNumber,
                                          int64_t pts) {
  if (!OnPreviewBitmap) return;
  // The lock is held across the handler call, so another task cannot overwrite previewInfo_ while
  // the handler reads it.
  std::lock_guard<std::mutex> lock(previewLock_);
  previewInfo_.TaskIndex = tasks_.IndexOf(sender);
  previewInfo_.Bitmap = &bitmap;
  previewInfo_.FrameNumber = frameNumber;
  previewInfo_.PTS = pts;
  CallHandler([this] { OnPreviewBitmap(this, previewInfo_); });
}

void TCustomFFTranscoder::DoProgress(TCustomFFmpeg* sender, const TProgressInfo& progress) {
  if (!OnProgress) return;
  // As with previews, the shared record stays locked until the handler returns.
  std::lock_guard<std::mutex> lock(progressLock_);
  progressInfo_ = progress;
  progressInfo_.TaskIndex = tasks_.IndexOf(sender);
  CallHandler([this] { OnProgress(this, &progressInfo_); });
}

void TCustomFFTranscoder::DoTerminate(TCustomFFmpeg* sender) {
  // The recursive mutex lets the same thread enter DoTerminate again while holding it without
  // deadlock.
  std::lock_guard<std::recursive_mutex> lock(terminateLock_);
  // A null sender stands for the batch's end rather than a task's.
  if (!sender) {
    DeliverFinal();
    return;
  }
  if (OnTerminate) {
    terminateInfo_.TaskIndex = tasks_.IndexOf(sender);
    terminateInfo_.Finished = sender->Finished();
    terminateInfo_.Failed = sender->Failed();
    terminateInfo_.ErrorMessage = sender->ErrorMessage();
    DeliverTerminate(terminateInfo_);
  }
  bool startNext = false, allEnded = false;
  {
    std::lock_guard<std::mutex> batch(batchLock_);
    ++finishedCount_;
    // While tasks remain, only a threaded end outside StartTask's loop starts the next task. Once
    // none remain, the batch ends when the finished count reaches the task count.
    if (remaining_ > 0)
      startNext = threaded_ && !tlsStartingBatch;
    else
      allEnded = finishedCount_ >= tasks_.Count();
  }
  // Started and delivered after batchLock_ is released, because both may take it again.
  if (startNext) StartNextTask();
  if (allEnded) DeliverFinal();
}

void TCustomFFTranscoder::DeliverTerminate(const TTerminateInfo& info) {
  // Unthreaded ends are reported directly on the calling thread.
  if (!threaded_) {
    OnTerminate(this, info);
    return;
  }
  // Threads whose delivery has finished are reaped first, so the list does not grow over a long
  // batch.
  JoinTerminateThreads(false);
  auto done = std::make_shared<std::atomic<bool>>(false);
  auto delivered = std::make_shared<std::promise<void>>();
  std::lock_guard<std::mutex> lock(terminateThreadsLock_);
  // Each waits for the one before it, so the ends arrive in the order the tasks ended and the batch's end last.
  std::shared_future<void> previous = std::move(lastDelivery_);
  lastDelivery_ = delivered->get_future().share();
  // info is captured by value because terminateInfo_ is reused for the next end. set_value runs
  // even when the handler throws, so later deliveries are never left waiting.
  std::thread thread([this, info, done, delivered, previous] {
    if (previous.valid()) previous.wait();
    try {
      OnTerminate(this, info);
    } catch (...) {
      // A throwing end-of-task handler ends this thread quietly; the batch goes on.
    }
    done->store(true);
    delivered->set_value();
  });
  // The thread is registered together with its done flag for JoinTerminateThreads.
  terminateThreads_.push_back({std::move(thread), std::move(done)});
}

// Reports the batch's end as task index -1, finished and not failed, and then marks the batch
// done.
void TCustomFFTranscoder::DeliverFinal() {
  if (OnTerminate) {
    terminateInfo_.TaskIndex = -1;
    terminateInfo_.Finished = true;
    terminateInfo_.Failed = false;
    terminateInfo_.ErrorMessage.clear();
    // A handler that clears the list from its own thread must already find the batch done.
    if (threaded_) allDone_ = true;
    DeliverTerminate(terminateInfo_);
  }
  // Also set when no handler is installed, which is what the destructor's wait looks for.
  allDone_ = true;
}

// With all false, only delivery threads that have finished are joined. They are moved out under
// the lock and joined outside it, so new deliveries are not held up while joining.
void TCustomFFTranscoder::JoinTerminateThreads(bool all) {
  std::vector<TTerminateThread> joining;
  {
    std::lock_guard<std::mutex> lock(terminateThreadsLock_);
    for (auto it = terminateThreads_.begin(); it != terminateThreads_.end();) {
      // A handler that clears the list from its own thread cannot wait for itself; it is joined later.
      const bool self = it->Thread.get_id() == std::this_thread::get_id();
      if (!self && (all || it->Done->load())) {
        joining.push_back(std::move(*it));
        it = terminateThreads_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& entry : joining) {
    // Its handler may be waiting for the main thread.
    WaitServing([&entry] { return entry.Done->load(); });
    entry.Thread.join();
  }
}
