#pragma once
// Which files the tasks of one batch read and write, so that no task writes a file another task reads or
// writes: one task would destroy the other's input, or two would write one file over each other.
#include <sys/types.h>

#include <string>
#include <vector>

// A local file as a task names it: its identity when it exists, else the path it would be created at.
struct TFileKey {
  std::string Name;    // as the caller wrote it, for messages
  std::string Path;    // absolute, with links in its folder resolved; empty for names that are not local files
  bool Exists = false;
  dev_t Device = 0;
  ino_t Inode = 0;
};

// The key of a media URL or a plain file name, as it stands on disk now.
TFileKey FileKeyOf(const std::string& url, const std::string& name);
// One file: the same device and inode, or, for a file not yet created, the same path.
bool SameFile(const TFileKey& a, const TFileKey& b);

struct TTaskFiles {
  std::vector<TFileKey> Inputs;
  std::vector<TFileKey> Outputs;
};

// Why an output of task `task` clashes with the files of another task of `tasks`; empty when it does not.
std::string OutputClash(const TFileKey& output, int task, const std::vector<TTaskFiles>& tasks);
