#pragma once
// One task engine: the option state a command-line transcoder would build from its arguments, the input
// and output files opened with it, and (in later layers) the conversion that runs over them.
#include "FFmpeg/GenericOptions.h"
#include "FFmpeg/OptionState.h"
#include "FFmpeg/TaskThread.h"
#include "FFmpeg/TaskRun.h"
#include "FFmpegLoader/Lav.h"
#include "UnicodeProtocol/MediaIO.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

// An opened input with what the loop applies to its packets.
struct TInputFile {
  std::unique_ptr<TMediaInput> Media;
  std::string FileName;                        // as the caller named it
  dev_t Device = 0;                            // the file's identity, when it is a local file
  ino_t Inode = 0;
  bool Local = false;
  int64_t TsOffset = 0;                        // microseconds added to every time stamp
  int64_t SeekTarget = std::numeric_limits<int64_t>::min();  // with copyts, an input start time's target
  std::array<double, kMaxStreams> TsScale{};   // per stream; 0 = not scaled
  std::array<const AVCodec*, kMaxStreams> Decoders{};  // forced per stream; null = the stream's own
  bool Loops = false;                          // read again from its start at its end, without end
  std::string ProtectionWarning;               // the demuxer's warning of protected content, when it gave one
};

// An opened output. In join mode every input has an entry and they share one container.
struct TOutputFile {
  std::shared_ptr<TOutputContainer> Container;
};

// Media type names for stream messages: "Video", "Audio", "Data", "Subtitle", "Attachment", "Unknown".
const char* MediaTypeName(AVMediaType type);

class TCustomFFmpeg {
public:
  // Creates the engine with every option at its default; the media libraries must be loaded
  // (FFmpegException otherwise).
  TCustomFFmpeg();
  virtual ~TCustomFFmpeg();
  TCustomFFmpeg(const TCustomFFmpeg&) = delete;
  TCustomFFmpeg& operator=(const TCustomFFmpeg&) = delete;

  // Back to a new task: codecs and files closed, option defaults and task state restored, generic option
  // contexts made anew.
  void InitTask();

  // One option by its command-line name (no dash). Raises FFmpegException (or EAssertionFailed for the
  // tag options) on a rejected value; a name nothing knows does nothing.
  void SetOption(const std::string& name, const std::string& value);
  // Whether a command line gives the option a value; switches such as "an" or "newaudio" stand alone.
  static bool OptionTakesValue(const std::string& name);
  // Why a command line's option would be refused, tried on this engine's option state (use one that runs
  // nothing); empty when it is taken. Stream, map and preset values are checked by their name alone: their
  // meaning depends on the files and options around them. A recording time must be positive here.
  std::string OptionRefusal(const std::string& name, const std::string& value);
  // A codec, container or scaler option by the libraries' name; false when unknown or rejected.
  bool SetGenericOption(const std::string& name, const std::string& value);
  // kind is "apre", "vpre", "spre" or "fpre".
  void ApplyPreset(const std::string& kind, const std::string& name);
  // type "vcd", "svcd", "dvd", "dv" or "dv50"; norm "pal", "ntsc", "film" or anything else to decide.
  void SetTarget(const std::string& type, const std::string& norm, const std::string& fallbackNorm);
  // An empty name succeeds with codec null. A failure leaves its message in LastError().
  bool FindCodec(const std::string& name, AVMediaType type, bool encoder, int strictness, const AVCodec*& codec);

  // Typed setters of the component. Values the notes call "ignored" leave the option unchanged.
  void SetFileFormat(const std::string& format) { options_.FileFormat = format; }
  void SetStartTime(int64_t microseconds);       // AV_NOPTS_VALUE ignored
  void SetRecordingTime(int64_t microseconds);   // AV_NOPTS_VALUE ignored; also the total duration
  void SetProgramId(int id);                     // negative ignored
  void SetFrameRate(AVRational rate) { options_.FrameRate = rate; }
  void SetFrameSize(int width, int height);
  void SetAspectRatio(double aspect) { options_.FrameAspectRatio = aspect; }
  void SetCropTop(int value);                    // these four: <= 0 ignored, else checked as "croptop" …
  void SetCropBottom(int value);
  void SetCropLeft(int value);
  void SetCropRight(int value);
  void SetSampleRate(int rate);                  // <= 0 ignored
  void SetChannels(int channels);                // <= 0 ignored
  void SetVolume(int volume);                    // negative ignored
  void SetAudioSync(int method) { options_.AudioSyncMethod = method; }
  void SetVideoSync(int method) { options_.VideoSyncMethod = method; }
  void SetMuxDelay(float seconds);               // <= 0 ignored
  void SetMuxPreload(float seconds);             // <= 0 ignored
  void SetVideoCodec(const std::string& name) { SetOption("vcodec", name); }
  void SetAudioCodec(const std::string& name) { SetOption("acodec", name); }
  void SetSubtitleCodec(const std::string& name) { SetOption("scodec", name); }
  void SetVideoFilters(const std::string& chain) { options_.VideoFilters = chain; }
  void AddMetadata(const std::string& key, const std::string& value) { options_.Metadata.emplace_back(key, value); }
  void SetRecordingTimestamp(int64_t seconds) { options_.RecordingTimestamp = seconds; }
  void SetVerbosity(int verbosity) { options_.Verbosity = verbosity; }

  TOptionState& Options() { return options_; }
  const TOptionState& Options() const { return options_; }
  TGenericOptions& Generic() { return *generic_; }
  const TGenericOptions& Generic() const { return *generic_; }

  std::vector<TInputFile>& Inputs() { return inputs_; }
  std::vector<TOutputFile>& Outputs() { return outputs_; }
  // Microseconds, -1 until an input or the recording time gives it.
  int64_t TotalDuration() const { return totalDuration_; }
  void SetTotalDuration(int64_t microseconds) { totalDuration_ = microseconds; }
  bool JoinMode() const { return joinMode_; }
  void SetJoinMode(bool join) { joinMode_ = join; }
  const std::string& LastError() const { return lastError_; }
  void SetLastError(const std::string& text) { lastError_ = text; }

  // Opens an input with the current input settings; false with LastError() set when it cannot be opened.
  // Rejected settings raise FFmpegException.
  bool OpenInput(const std::string& fileName);
  // Sets up an output with the current settings; the file itself is written only when the task runs.
  // The number of outputs, or -1 with LastError() set.
  int OpenOutput(const std::string& fileName, bool join);

  // Add a stream of that kind to an output with the current stream settings ("newvideo" …).
  // Raise FFmpegException on failure.
  virtual void NewVideoStream(int output);
  virtual void NewAudioStream(int output);
  virtual void NewSubtitleStream(int output);

  // Runs the task once at normal priority. Not threaded: the whole conversion runs on the caller's thread and the
  // end-of-task callback has been called when this returns; its files are closed then. Threaded: on a worker.
  void StartConvert(bool threaded);

  // Frame hook: each decoded picture of the task's video as a bitmap on the worker thread (FrameHook.h).
  // Set before the task runs; null switches it off. A video stream copy refuses a task with a hook.
  void SetHookCallback(THookCallback callback) { hook_.SetCallback(std::move(callback)); }
  bool HookActive() const { return hook_.HookActive(); }
  // Preview of encoded pictures, at most one per 100 ms (FramePreview.h); the flags may change while a
  // task runs.
  void SetPreviewCallback(TPreviewCallback callback) { preview_.SetCallback(std::move(callback)); }
  void SetPreview(bool on) { preview_.SetPreview(on); }
  void SetPreviewBitmap(bool on) { preview_.SetPreviewBitmap(on); }
  uint8_t PreviewFlags() const { return preview_.Flags(); }
  // Decoded video pictures of the task so far.
  int HookFrameNumber() const { return hook_.FrameNumber(); }
  // Pictures the video sync dropped or repeated in the task; readable from any thread.
  int64_t FramesDropped() const { return framesDropped_.load(); }
  int64_t FramesDuplicated() const { return framesDuplicated_.load(); }

  // Task state.
  bool Running() const { return running_; }
  bool StopRequested() const { return stopRequested_.load(); }
  void RequestStop() { stopRequested_.store(true); }
  bool Finished() const { return finished_; }
  bool Terminated() const { return terminated_; }
  bool Failed() const { return failed_; }
  const std::string& ErrorMessage() const { return errorMessage_; }
  int64_t ProgressIntervalUs = 500000;

  // Callbacks; each may be empty. The end-of-task one gets the task.
  std::function<void(const TProgressInfo&)> OnProgress;
  std::function<void(TCustomFFmpeg&)> OnTerminate;
  // Asked on the task's thread just before an output file is created, with its URL and name as the caller
  // gave it: a non-empty answer fails the task with that message and leaves the file alone.
  std::function<std::string(const std::string& url, const std::string& fileName)> OnOutputCheck;

  // Runs the task once, threaded or not as StartConvert(bool) does. Threaded: the run goes to a worker
  // created suspended at that priority and returned for the caller to Start(); the engine owns it and
  // waits for it before it goes. Null when nothing was started or the run already happened here.
  TWorkerThread* StartConvert(bool threaded, TThreadPriority priority);
  // Asks a running task to stop; a paused one is let through. With wait, returns once its run has ended
  // (serving hand-offs on the main thread), unless asked from the task's own thread or while the worker is
  // inside one of its callbacks: that caller may be what the worker waits for, so the end then arrives
  // through OnTerminate only.
  void StopConvert(bool wait);
  // A running task is stopped; one that never started is ended on a thread of its own, so it still reports
  // its end; with wait, returns after that end was reported.
  void CancelConvert(bool wait);
  // The task halts before its next packet until resumed or stopped.
  void PauseConvert() { threads_->Gate.Close(); }
  void ResumeConvert() { threads_->Gate.Open(); }
  bool Paused() const { return threads_->Gate.Closed(); }
  // True while the worker is held by a pause.
  bool HeldByPause() const { return threads_->Gate.Holding(); }

protected:
  // The steps of a run, in order; each may raise FFmpegException.
  void Convert();
  void Transcode();
  void DoTerminate();
  // Closes the run's codecs and frees every file context; also after a failed run.
  void CloseCodecs();
  void FreeContexts();
  void Fail(const std::string& message);
  // Called before the input files close, on whichever thread closes them.
  virtual void InputsClosing() {}

private:
  // Set-up of a run (StreamSetup / Transcode).
  void BuildStreamTables();
  // The input stream an output stream of that kind takes, from one input file or (-1) any; -1 when none.
  int ChooseSource(AVMediaType type, int file) const;
  // Joined inputs: from the input that ended to the next; false after the last.
  bool NextJoinedInput();
  void SetupOutputStream(TOutputStream& stream);
  void OpenEncoder(TOutputStream& stream);
  void OpenDecoders();
  void WriteHeaders();
  // Index of the input file to read next, -1 when none.
  int ChooseInput() const;
  void ReadPacket(int file);
  // "-dump": the packet as the libraries' dump helper shows it, with its payload under "-hex".
  void DumpPacket(AVFormatContext* context, const AVPacket* packet) const;
  // Fails the run when a decoded input stream was given packets and not one of them decoded.
  void CheckSomethingDecoded() const;
  // Set-up: an input read again and again needs something else to end the run.
  void CheckLoopingInputs() const;
  // Set-up: the metadata maps, the first input's metadata and every input's chapters, into the outputs.
  void CopyMetadataAndChapters();
  void CopyChapters(const TInputFile& input, AVFormatContext* output) const;
  // Native-rate reading: holds the loop until the wall clock since its start reaches `time` (microseconds).
  void WaitUntilStreamTime(int64_t time) const;
  void Report(int fileIndex, bool last);
  // Frame processing (OutputPacket.cpp).
  int OutputPacket(TInputStream& input, AVPacket* packet);
  // Null only drains what the path still holds.
  void VideoOut(TOutputStream& stream, const AVFrame* frame);
  void AudioOut(TOutputStream& stream, const AVFrame* frame);
  // False when the decoder refused the packet.
  bool DecodeSubtitle(TInputStream& input, AVPacket* packet);
  void SubtitleOut(TOutputStream& stream, const AVSubtitle& subtitle);
  void FlushEncoder(TOutputStream& stream);
  void EncodeFrame(TOutputStream& stream, const AVFrame* frame);
  // One line of the "vstats" file for an encoded picture.
  void WriteVideoStats(TOutputStream& stream, const AVPacket* packet);
  void CopyPacket(TOutputStream& stream, const TInputStream& input, const AVPacket* packet);
  // Null drains the stream's bitstream filters: what they still hold is written.
  void WriteFrame(TOutputStream& stream, AVPacket* packet);
  // The same-file guard: the input whose file is the local file at url, or -1.
  int InputWithSameFile(const std::string& url) const;
  // The output already set up that writes the local file at url, or -1.
  int OutputWithSameFile(const std::string& url) const;
  // Output set-up steps.
  bool WantedStream(AVMediaType type, bool join) const;
  void CreateOutputStreams(int output, bool join);
  void FinishOutput(TOutputContainer& container);

  // Stores a crop band of a side and shrinks the frame by it; `extent` is the frame dimension it cuts.
  void SetCrop(int value, int& band, int& extent, bool vertical);
  // Frees the files and restores every option default.
  void ResetState();

  TOptionState options_;
  std::unique_ptr<TGenericOptions> generic_;
  std::vector<TInputFile> inputs_;
  std::vector<TOutputFile> outputs_;
  int64_t totalDuration_ = -1;
  bool joinMode_ = false;
  std::string lastError_;

  bool running_ = false;
  std::atomic<bool> stopRequested_{false};
  bool finished_ = false;
  bool terminated_ = false;
  bool failed_ = false;
  std::string errorMessage_;
  // Every codec opened by a run, so that all are closed at its end, after an error too.
  std::vector<TOpenCodecPtr> encoders_;
  std::vector<TOpenCodecPtr> decoders_;
  TFrameHook hook_{this};
  TFramePreview preview_{this};
  std::atomic<int64_t> framesDropped_{0};
  std::atomic<int64_t> framesDuplicated_{0};
  // Video at a constant rate: repeats the stream's last picture up to where its input ended.
  void FillToInputEnd(TOutputStream& stream);
  std::unique_ptr<TTaskRun> run_;
  // Replaced with every InitTask, once its threads are gone. The engine waits for its threads before it
  // goes, unless one of them is freeing it; that thread holds its own reference to the end.
  std::shared_ptr<TTaskThreads> threads_ = std::make_shared<TTaskThreads>();
  // Per input file: the last read answered "try again".
  std::vector<bool> noPacket_;
  // Set while a callback that may wait for the main thread runs: a stop asked from there must not wait for us.
  std::atomic<bool> inCallback_{false};
  template <class F>
  void CallOut(F&& call) {
    struct TReset {
      std::atomic<bool>& Flag;
      ~TReset() { Flag = false; }
    } reset{inCallback_};
    inCallback_ = true;
    call();
  }
  void RunOnWorker(TTaskThreads& threads);
  void WaitForThreads();
};
