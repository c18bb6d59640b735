/*
 * Starts a tool with posix_spawn, standard input from /dev/null and its output and error going to
 * files in its own TempDir, then reaps it by polling (Ended) or blocking (Wait). pid_ 0 marks a
 * process not started or already reaped, and status_ keeps the exit status, so Wait after Ended
 * still reports it; the destructor kills and reaps any process still running.
 */
#include "support/ToolRun.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <thread>

extern char** environ;

TToolProcess::TToolProcess(const std::string& program, const std::vector<std::string>& arguments) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, dir_.File("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, dir_.File("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> words = {program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // argv needs mutable char pointers, so they point into words, which lives until the spawn.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // There is no PATH search, so program must be a path. On failure pid_ stays 0, so Started is
  // false and Wait reports status -1.
  if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
  posix_spawn_file_actions_destroy(&actions);
}

TToolProcess::~TToolProcess() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

void TToolProcess::Signal(int signalNumber) {
  if (pid_ > 0) kill(pid_, signalNumber);
}

namespace {
// A process killed by SIGKILL (9) gives 128 + 9 = 137.
int ExitStatus(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }
}  // namespace

bool TToolProcess::Ended(std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (pid_ > 0) {
    int status = 0;
    // WNOHANG returns 0 while the tool runs, so this polls every 10 ms until the deadline.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = 0;
      status_ = ExitStatus(status);
      break;
    }
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

TToolRun TToolProcess::Wait() {
  TToolRun run;
  if (pid_ > 0) {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
    status_ = ExitStatus(status);
  }
  run.Status = status_;
  run.Out = ReadFileBytes(dir_.File("out"));
  run.Err = ReadFileBytes(dir_.File("err"));
  return run;
}

TToolRun RunTool(const std::string& program, const std::vector<std::string>& arguments) {
  TToolProcess process(program, arguments);
  return process.Wait();
}
