#pragma once
#include "FFTranscoder/TranscoderOptions.h"
#include "jobs/JobRecord.h"
#include "profiles/OutputOptionBuilder.h"

#include <QString>

class TAVProbe;
class QWidget;

// Everything one checked row becomes: the input and output options and the output path.
struct TPreparedTask {
  TInputOptions Input;
  TOutputOptions Output;  // Output.FileName is the output path
  QString OutputPath;
};

// One job as the batch hands it to the engine, with the probe already open on the job's source file (the
// caller opens and closes it): input FileName and StartTime (trim start), the profile's "FileExt" (default
// "mp4"), the output path by BuildDestinationName of the probed file name with "." + extension
// (outputFolder empty: the stored "OutPutDir" with its fallback rule; otherwise that folder), job.ZoomMode
// from "parazoom" (default "lbox"), the builder, and RecordingTime = TrimLength when above 0. Definition
// and choices are those of formatCode in the given files. Errors of the builder propagate. The output's
// CustomHook is left to the caller.
TPreparedTask PrepareTask(TlvFilesRecord& job, int formatCode, const QString& formatFile,
                          const QString& settingsFile, TAVProbe& probe, const QString& outputFolder = {},
                          const Profiles::TFrameSizeQuestion& ask = Profiles::AskDefaultFrameSize,
                          QWidget* parent = nullptr);
