/*
 * Runs conversions with a profile from the command line. It picks the edition's catalogue, format
 * file and settings file, and checks that the profile exists in both the catalogue and the format
 * file. The settings are copied into a private TWorkingSettings file, where default choices are
 * stored when the profile has none. The global object and a terminal desktop are installed for the
 * run and cleared by TRestore. TProfileRun then prepares each file as the batch would, and either
 * prints its equivalent command line or converts it through one reused TFFTranscoder. A file that
 * fails sets status 1 and the loop goes on, while a stop ends it at once.
 */
#include "ProfileMode.h"

#include "BatchRun.h"
#include "CommandLine.h"
#include "ProfileCommandLine.h"
#include "TaskArguments.h"
#include "TerminalDesktop.h"

#include "FFTranscoder/FFTranscoder.h"
#include "Platform/Bitmap.h"
#include "Platform/MainThread.h"
#include "Platform/Paths.h"
#include "Probe/AVProbe.h"
#include "jobs/TaskPreparation.h"
#include "profiles/Catalogue.h"
#include "profiles/DefaultChoices.h"
#include "profiles/FormatFile.h"
#include "shell/Edition.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <utility>

namespace {

// Writes to stderr with the tool's prefix and gives back status, so callers can return Fail(...)
// in one step; Prepare uses it only for the message.
int Fail(const std::string& message, int status) {
  std::fprintf(stderr, "kelvo-transcode: %s\n", message.c_str());
  return status;
}

std::string Text(const QString& text) { return text.toStdString(); }

// One line per format code, in the order FormatCodes gives: code, caption and file extension,
// separated by tabs. The extension is read from the format file for each code.
int ListProfiles(const TCatalogue& catalogue, const QString& formatFile) {
  for (const int code : FormatCodes(catalogue))
    std::printf("%d\t%s\t%s\n", code, ProfileCaption(catalogue, code).toUtf8().constData(),
                Profiles::TProfileDefinition(formatFile, code).FileExt().toUtf8().constData());
  return 0;
}

// The user's settings are only read: the profile's defaults, and whatever the output name rule stores, go
// into a copy that lives as long as the run. The copy lives in memory where the system offers a memory file
// system: every stored value is synced to disk, which on a disk costs more than a short conversion.
class TWorkingSettings {
public:
  // QTemporaryDir replaces the X's with random characters and removes the folder and its contents
  // when the object is destroyed.
  TWorkingSettings() : folder_(ScratchFolder() + "/kelvo-transcode-XXXXXX") {}

  // Must succeed before File is used, since file_ stays empty until then. A source that does not
  // exist is not an error; nothing is copied then.
  bool Open(const QString& source, std::string& error) {
    if (!folder_.isValid()) {
      error = "cannot create a temporary folder: " + Text(folder_.errorString());
      return false;
    }
    file_ = folder_.filePath("settings.ini");
    if (QFileInfo::exists(source) && !QFile::copy(source, file_)) {
      error = "cannot read the settings file '" + Text(source) + "'";
      return false;
    }
    // Owner read and write: QFile::copy carries the source's permissions, and a read-only copy
    // would stop stored values from being written.
    QFile::setPermissions(file_, QFile::ReadOwner | QFile::WriteOwner);
    return true;
  }
  const QString& File() const { return file_; }

private:
  // Takes the first usable folder of XDG_RUNTIME_DIR and /dev/shm, else the system temp folder. An
  // unset variable gives an empty string, which is skipped.
  static QString ScratchFolder() {
    for (const QString& folder : {qEnvironmentVariable("XDG_RUNTIME_DIR"), QStringLiteral("/dev/shm")})
      if (!folder.isEmpty() && QFileInfo(folder).isDir() && QFileInfo(folder).isWritable()) return folder;
    return QDir::tempPath();
  }

  QTemporaryDir folder_;
  QString file_;
};

// Holds the state for converting files one after another, with one transcoder reused for every
// file. Line is held by reference, so the command line must outlive the run; both live in
// RunProfileCommandLine.
struct TProfileRun {
  TProfileRun(const TProfileCommandLine& line, QString formatFile, QString settingsFile)
      : Line(line), FormatFile(std::move(formatFile)), SettingsFile(std::move(settingsFile)) {}

  const TProfileCommandLine& Line;
  const QString FormatFile, SettingsFile;
  TFFTranscoder Transcoder;
  TBitmap LivePicture;  // what the batch's window would show

  // One file prepared as the batch prepares its row; false when it cannot be, with the reason written.
  bool Prepare(const std::string& file, TPreparedTask& task) {
    // A file the probe cannot load is reported with its name, and the caller skips it.
    TAVProbe probe;
    if (!probe.LoadFile(file)) {
      Fail(WithFileName(file, probe.LastError()) + "; skipped", 1);
      return false;
    }
    TlvFilesRecord job;
    job.SourceFile = QString::fromStdString(file);
    try {
      // Any exception from PrepareTask becomes the skip reason. An empty OutputFolder is passed as
      // an empty string, which stands for the stored output folder.
      task = PrepareTask(job, Line.FormatCode, FormatFile, SettingsFile, probe, QString::fromStdString(Line.OutputFolder));
    } catch (const std::exception& error) {
      Fail(file + ": " + error.what() + "; skipped", 1);
      return false;
    }
    // Set after preparation, overriding what PrepareTask wrote. This way --no-hook reaches both
    // the conversion and the dry-run words, since TaskArguments writes --identity-hook from this
    // field.
    task.Output.CustomHook = Line.Hook;
    return true;
  }

  // Converts one prepared file; false when it failed or was stopped.
  bool Convert(const TPreparedTask& task, bool& stopped) {
    // Tasks from the previous file are dropped first, so only this file's task runs.
    Transcoder.ClearTasks();
    // Local copies, because AddTask and SetOutputFile take pointers and task is const.
    TInputOptions input = task.Input;
    TOutputOptions output = task.Output;
    const int index = Transcoder.AddTask(input.FileName, &input);
    if (index < 0 || !Transcoder.SetOutputFile(index, output.FileName, &output)) {
      // Names the input when the task could not be added, and the output when its file could not
      // be set.
      Fail(WithFileName(index < 0 ? input.FileName : output.FileName, Transcoder.LastErrorMessage()), 1);
      return false;
    }
    // A console batch of one task, labelled "input -> output".
    TConsoleBatch console(1);
    const TConsoleBatch::TResult result =
        console.Run(Transcoder, 1, [&](int) { return input.FileName + " -> " + output.FileName; });
    stopped = result.Stopped;
    // A stopped conversion counts as not converted; the caller reads stopped to end the loop.
    return !result.Failed && !result.Stopped;
  }

  // Does nothing with --no-hook. Otherwise it installs an empty hook handler, so pictures pass
  // through unchanged, and copies each non-empty preview picture into LivePicture.
  void InstallHook() {
    if (!Line.Hook) return;
    Transcoder.OnCustomHook = [](TCustomFFTranscoder*, PHookInfo) {};
    Transcoder.SetPreviewBitmap(true);
    Transcoder.OnPreviewBitmap = [this](TCustomFFTranscoder*, const TPreviewInfo& info) {
      if (info.Bitmap && !info.Bitmap->Empty()) LivePicture.Assign(*info.Bitmap);
    };
  }
};

}  // namespace

int RunProfileCommandLine(const std::vector<std::string>& arguments) {
  TProfileCommandLine line;
  try {
    line = ParseProfileCommandLine(arguments);
  } catch (const ECommandLine& error) {
    // A parse error prints the message followed by the whole usage text.
    std::fprintf(stderr, "kelvo-transcode: %s\n%s", error.what(), kProfileUsage);
    return 2;
  }
  if (line.Help) {
    std::printf("%s", kProfileUsage);
    return 0;
  }

  const TEditionValues& edition = EditionValuesOf(line.Divx);
  const char* editionName = line.Divx ? "divx" : "video";
  const TCatalogue& catalogue = line.Divx ? DivxCatalogue() : VideoCatalogue();
  // The format file is looked up beside the executable.
  const QString formatFile = QDir(QString::fromStdString(ExecutableFolder())).filePath(edition.FormatFileName);
  if (!QFileInfo(formatFile).isFile()) return Fail("the format file " + Text(formatFile) + " is missing", 2);
  // Listing needs only the format file; no settings are opened.
  if (line.ListProfiles) return ListProfiles(catalogue, formatFile);

  const Profiles::TProfileDefinition definition(formatFile, line.FormatCode);
  // The code must have a caption in the catalogue and also exist in the format file. Example: a
  // code found only in the format file is refused with status 2.
  if (ProfileCaption(catalogue, line.FormatCode).isEmpty() || !definition.Exists())
    return Fail("the " + std::string(editionName) + " edition has no profile " + std::to_string(line.FormatCode) +
                    " (--list-profiles shows its profiles)",
                2);
  const QString settingsSource = line.SettingsFile.empty()
                                     ? QDir(DefaultSettingsFolder()).filePath(edition.SettingsFileName)
                                     : QString::fromStdString(line.SettingsFile);
  // A given settings file must exist; the default one may be missing.
  if (!line.SettingsFile.empty() && !QFileInfo(settingsSource).isFile())
    return Fail("the settings file '" + line.SettingsFile + "' does not exist", 2);

  TWorkingSettings settings;
  std::string error;
  if (!settings.Open(settingsSource, error)) return Fail(error, 2);
  // The global object points at the working copy, so values stored during the run never reach the
  // user's file. TRestore is declared after global and desktop, so it is destroyed first. On every
  // later return it clears both pointers before those locals go away.
  TGlobalObject global;
  global.SetSettingsFile(settings.File());
  global.SetFormatFile(formatFile);
  global.SetAppTitle(edition.AppTitle);
  SetGlobalObject(&global);
  TTerminalDesktop desktop;
  SetDesktop(&desktop);
  struct TRestore {
    ~TRestore() {
      SetDesktop(nullptr);
      SetGlobalObject(nullptr);
    }
  } restore;

  // A profile without stored choices gets its definition's defaults written into the working copy,
  // before any file is prepared.
  const Profiles::TProfileChoices choices(settings.File(), line.FormatCode);
  try {
    if (!choices.Exists()) Profiles::StoreDefaultChoices(definition, choices);
  } catch (const std::exception& failure) {
    return Fail("profile " + std::to_string(line.FormatCode) + ": " + failure.what(), 2);
  }

  InitMainThread();
  // The preview handler captures the run's address, so the run stays in one place on the heap.
  auto run = std::make_unique<TProfileRun>(line, formatFile, settings.File());
  // The media libraries come from the LibAV folder beside the executable; failing to load them
  // ends the run with status 2 before any file is touched.
  if (!run->Transcoder.LoadMediaLibraries(JoinPath(ExecutableFolder(), "LibAV")))
    return Fail(run->Transcoder.LastErrorMessage(), 2);
  run->InstallHook();
  InstallStopSignals();

  int status = 0;
  for (const std::string& file : line.Files) {
    // Checked before each file, so a signal between conversions ends the run without starting the
    // next one.
    if (StopRequested()) return StoppedStatus();
    TPreparedTask task;
    if (!run->Prepare(file, task)) {
      status = 1;
      continue;
    }
    // Prints the shell-quoted words and flushes, so each line appears as soon as its file is
    // prepared; nothing is converted.
    if (line.DryRun) {
      std::printf("%s\n", ShellWords(TaskArguments(task.Input, task.Output, TCustomFFmpeg::OptionTakesValue)).c_str());
      std::fflush(stdout);
      continue;
    }
    bool stopped = false;
    // A failure sets status 1 and the loop continues; a stop returns at once.
    if (!run->Convert(task, stopped)) status = 1;
    if (stopped) return StoppedStatus();
  }
  return status;
}
