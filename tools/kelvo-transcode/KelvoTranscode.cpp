// kelvo-transcode: conversions from an ffmpeg-style command line, run through the transcoding component.
// Exit status 0 when every task finished, 1 when one failed or could not be set up (the others still run),
// 2 for a command line it cannot read or missing media libraries, 130 when SIGINT, SIGTERM or SIGHUP stopped
// the batch, 131 when SIGQUIT did.
#include "BatchRun.h"
#include "CommandLine.h"
#include "ProfileMode.h"

#include "FFTranscoder/FFTranscoder.h"
#include "FFTranscoder/TaskFiles.h"
#include "FFmpeg/Presets.h"
#include "Platform/MainThread.h"
#include "Platform/Paths.h"
#include "UnicodeProtocol/UnicodeName.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

namespace {

int Fail(const std::string& message, int status) {
  std::fprintf(stderr, "kelvo-transcode: %s\n", message.c_str());
  return status;
}

bool Exists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

// "[pal-|ntsc-]TYPE" as the record's target, which the output's other options then override whatever their
// order; a target the record cannot hold (a film norm, an unknown type) stays an option line.
bool ReadTarget(const std::string& value, TOutputOptions& record) {
  const size_t dash = value.find('-');
  const std::string norm = dash == std::string::npos ? "" : value.substr(0, dash);
  const std::string type = dash == std::string::npos ? value : value.substr(dash + 1);
  const int types[] = {1, 2, 3};
  for (int t : types)
    if (TargetTypeName(t) == type && (norm.empty() || norm == "pal" || norm == "ntsc")) {
      record.TargetType = t;
      record.TargetNorm = norm.empty() ? 0 : norm == "pal" ? 1 : 2;
      return true;
    }
  return false;
}

// The sync switches are fields of the output record, applied after its option lines; they go there so that
// the record's defaults do not undo what the command line asked for.
TOutputOptions OutputRecord(const TFileArgument& output, bool identityHook) {
  TOutputOptions record;
  TFileArgument rest{output.Name, {}};
  for (const auto& [name, value] : output.Options) {
    if (name == "async") record.AudioSync = std::atoi(value.c_str());
    else if (name == "vsync") record.VideoSync = std::atoi(value.c_str());
    else if (name == "isync") record.InputSync = value != "0";
    else if (name == "target" && ReadTarget(value, record)) continue;
    else rest.Options.emplace_back(name, value);
  }
  record.ExtOptions = rest.OptionLines();
  record.CustomHook = identityHook;
  return record;
}

// Sets up one task; false with the reason written and no task left behind.
bool AddGroup(TFFTranscoder& transcoder, const TTaskGroup& group, bool identityHook) {
  TInputOptions first;
  first.ExtOptions = group.Inputs.front().OptionLines();
  const int task = transcoder.AddTask(group.Inputs.front().Name, &first);
  if (task < 0) {
    Fail(WithFileName(group.Inputs.front().Name, transcoder.LastErrorMessage()), 1);
    return false;
  }
  const auto refuse = [&](const std::string& name, const std::string& message) {
    Fail(WithFileName(name, message), 1);
    transcoder.RemoveTask(task);
    return false;
  };
  // The component adds one input per task; the task's engine takes the others the same way.
  TFFmpeg& engine = *transcoder.Task(task);
  for (size_t i = 1; i < group.Inputs.size(); ++i) {
    const TFileArgument& input = group.Inputs[i];
    try {
      for (const auto& [name, value] : input.Options) engine.SetOption(name, value);
      if (!engine.OpenInput(input.Name)) return refuse(input.Name, engine.LastError());
    } catch (const std::exception& error) {
      return refuse(input.Name, error.what());
    }
  }
  for (const TFileArgument& output : group.Outputs) {
    const TOutputOptions record = OutputRecord(output, identityHook);
    if (!transcoder.SetOutputFile(task, output.Name, &record))
      return refuse(output.Name, transcoder.LastErrorMessage());
  }
  return true;
}

// Adds a task for every group that can be set up; a group that cannot fails alone, with its reason written,
// and the others still run. The group of each task added, in task order.
std::vector<size_t> SetUpTasks(TFFTranscoder& transcoder, const TCommandLine& line) {
  std::vector<size_t> groupOfTask;
  for (size_t g = 0; g < line.Groups.size(); ++g) {
    const TTaskGroup& group = line.Groups[g];
    bool ready = true;
    for (const TFileArgument& output : group.Outputs)
      if (ready && !line.Overwrite && Exists(output.Name)) {
        Fail("'" + output.Name + "' already exists; -y allows overwriting it", 1);
        ready = false;
      }
    if (ready && AddGroup(transcoder, group, line.IdentityHook)) groupOfTask.push_back(g);
  }
  return groupOfTask;
}

// A task writing what another reads or writes would destroy it, whatever the order they run in: the first
// such clash, or empty.
std::string SharedFileClash(const TCommandLine& line) {
  std::vector<TTaskFiles> files;
  for (const TTaskGroup& group : line.Groups) {
    TTaskFiles& task = files.emplace_back();
    for (const TFileArgument& input : group.Inputs)
      task.Inputs.push_back(FileKeyOf(MediaFileName(input.Name), input.Name));
    for (const TFileArgument& output : group.Outputs)
      task.Outputs.push_back(FileKeyOf(MediaFileName(output.Name), output.Name));
  }
  for (size_t task = 0; task < files.size(); ++task)
    for (const TFileKey& output : files[task].Outputs)
      if (std::string clash = OutputClash(output, static_cast<int>(task), files); !clash.empty()) return clash;
  return "";
}

// The first option of the command line that no task could take, as the complaint; empty when there is none.
std::string RefusedOption(const TCommandLine& line) {
  for (const TTaskGroup& group : line.Groups)
    for (const auto* files : {&group.Inputs, &group.Outputs})
      for (const TFileArgument& file : *files)
        for (const auto& [name, value] : file.Options) {
          TFFmpeg scratch;  // each option on its own: one that is refused must not change how the next reads
          if (std::string refusal = scratch.OptionRefusal(name, value); !refusal.empty()) return refusal;
        }
  return "";
}

std::string TaskName(const TTaskGroup& group) {
  std::string name;
  for (const TFileArgument& output : group.Outputs) name += (name.empty() ? "" : ", ") + output.Name;
  return name;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (IsProfileCommandLine(arguments)) return RunProfileCommandLine(arguments);
  TCommandLine line;
  try {
    line = ParseCommandLine(arguments, TCustomFFmpeg::OptionTakesValue);
  } catch (const ECommandLine& error) {
    std::fprintf(stderr, "kelvo-transcode: %s\n%s", error.what(), kUsage);
    return 2;
  }
  if (line.Help) {
    std::printf("%s", kUsage);
    return 0;
  }
  if (!line.PrintPreset.empty()) {
    const TOptionsPreset* preset = FindBuiltInPreset(line.PrintPreset);
    if (!preset) return Fail("no built-in preset '" + line.PrintPreset + "'", 2);
    std::printf("%s\n", preset->Text.c_str());
    return 0;
  }
  if (line.Groups.empty()) {
    std::fprintf(stderr, "%s", kUsage);
    return 2;
  }
  if (const std::string clash = SharedFileClash(line); !clash.empty()) {
    std::fprintf(stderr, "kelvo-transcode: %s\n%s", clash.c_str(), kUsage);
    return 2;
  }
  InitMainThread();
  TFFTranscoder transcoder;
  if (!transcoder.LoadMediaLibraries(JoinPath(ExecutableFolder(), "LibAV")))
    return Fail(transcoder.LastErrorMessage(), 2);
  if (const std::string refusal = RefusedOption(line); !refusal.empty()) {
    std::fprintf(stderr, "kelvo-transcode: %s\n%s", refusal.c_str(), kUsage);
    return 2;
  }

  // Set up with the console's log in place: the engine's warnings about the options are shown.
  TConsoleBatch console(static_cast<int>(line.Groups.size()));
  const std::vector<size_t> groupOfTask = SetUpTasks(transcoder, line);
  const bool setUpFailed = groupOfTask.size() < line.Groups.size();
  if (groupOfTask.empty()) return 1;
  console.SetTaskCount(static_cast<int>(groupOfTask.size()));
  if (line.IdentityHook) transcoder.OnCustomHook = [](TCustomFFTranscoder*, PHookInfo) {};

  InstallStopSignals();
  const TConsoleBatch::TResult result = console.Run(transcoder, line.Concurrency, [&](int task) {
    return TaskName(line.Groups[groupOfTask[static_cast<size_t>(task)]]);
  });
  if (result.Stopped) return StoppedStatus();
  return result.Failed || setUpFailed ? 1 : 0;
}
