#pragma once
// Runs one of the project's command-line tools as its own process, no shell between, with its standard
// output and error collected in files.
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/TempDir.h"

struct TToolRun {
  int Status = -1;  // exit status, or 128 + signal number
  std::string Out, Err;
};

class TToolProcess {
public:
  TToolProcess(const std::string& program, const std::vector<std::string>& arguments);
  ~TToolProcess();
  TToolProcess(const TToolProcess&) = delete;
  TToolProcess& operator=(const TToolProcess&) = delete;

  bool Started() const { return pid_ > 0; }
  void Signal(int signalNumber);
  // What the tool has written to standard error so far.
  std::string ErrSoFar() const { return ReadFileBytes(dir_.File("err")); }
  std::string OutSoFar() const { return ReadFileBytes(dir_.File("out")); }
  // Waits at most `timeout` for the tool to end; false while it still runs.
  bool Ended(std::chrono::milliseconds timeout);
  TToolRun Wait();

private:
  TempDir dir_;
  pid_t pid_ = 0;
  int status_ = -1;  // once ended
};

TToolRun RunTool(const std::string& program, const std::vector<std::string>& arguments);
