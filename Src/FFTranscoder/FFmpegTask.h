#pragma once
// A conversion task of the component: the engine with a probe and a copy of the caller's records per input
// and output, and the ordered list that owns the tasks.
#include "FFTranscoder/TranscoderOptions.h"
#include "FFmpeg/CustomFFmpeg.h"
#include "Probe/AVProbe.h"

#include <array>
#include <memory>
#include <optional>
#include <vector>

class TFFmpeg : public TCustomFFmpeg {
public:
  static constexpr int kMaxFiles = 20;  // inputs, and outputs, of one task

  TFFmpeg() = default;
  ~TFFmpeg() override;

  // The probe of an input, made on first use; null outside 0..19.
  TAVProbe* Probe(int fileIndex);
  // The probe of an input if one was made.
  TAVProbe* ExistingProbe(int fileIndex) const;

  std::array<std::optional<TInputOptions>, kMaxFiles> InputOptions;
  std::array<std::optional<TOutputOptions>, kMaxFiles> OutputOptions;
  // Outputs the component added; a joined output stands for one however many inputs it joins.
  int OutputsAdded = 0;

protected:
  // The probes describe the opened inputs without owning them: they let go before the files close.
  void InputsClosing() override;

private:
  std::array<std::unique_ptr<TAVProbe>, kMaxFiles> probes_;
};

class TFFmpegList {
public:
  int Add(std::unique_ptr<TFFmpeg> task);
  void Clear();
  void Delete(int index);
  TFFmpeg* Get(int index) const;
  int IndexOf(const TCustomFFmpeg* task) const;
  int Count() const { return static_cast<int>(tasks_.size()); }

  void PauseAll();
  void ResumeAll();
  void CancelAll(bool wait);
  void SetPreviewAll(bool on);
  void SetPreviewBitmapAll(bool on);

private:
  std::vector<std::unique_ptr<TFFmpeg>> tasks_;
};
