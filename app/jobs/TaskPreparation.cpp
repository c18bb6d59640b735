/*
 * Turns one job row into engine options. It loads formatCode's definition and stored choices, sets
 * the input file and trim start, and names the output after the probed file, falling back to the
 * job's source when the probe has no file name. It stores the zoom choice back into the job, lets
 * the builder fill the rest, and then applies the trim length.
 */
#include "jobs/TaskPreparation.h"

#include "Probe/AVProbe.h"
#include "jobs/DestinationName.h"
#include "profiles/FormatFile.h"

TPreparedTask PrepareTask(TlvFilesRecord& job, int formatCode, const QString& formatFile,
                          const QString& settingsFile, TAVProbe& probe, const QString& outputFolder,
                          const Profiles::TFrameSizeQuestion& ask, QWidget* parent) {
  const Profiles::TProfileDefinition definition(formatFile, formatCode);
  const Profiles::TProfileChoices choices(settingsFile, formatCode);
  TPreparedTask task;
  task.Input.FileName = job.SourceFile.toStdString();
  // An untrimmed job gives the engine no start at all, so nothing before the first picture is dropped.
  if (job.TrimStart > 0) task.Input.StartTime = job.TrimStart;

  const QString probed = QString::fromStdString(probe.GetFileName());
  task.OutputPath = BuildDestinationName(probed.isEmpty() ? job.SourceFile : probed, "." + definition.FileExt(),
                                         parent, outputFolder);
  task.Output.FileName = task.OutputPath.toStdString();

  job.ZoomMode = choices.ReadString("parazoom", "lbox");
  Profiles::BuildOutputOptions(job, definition, choices, probe, task.Output, task.Input, ask);
  // Set after the builder, so it replaces any recording time the builder chose.
  if (job.TrimLength > 0) task.Output.RecordingTime = job.TrimLength;
  return task;
}
