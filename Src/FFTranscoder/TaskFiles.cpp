/*
 * Builds keys that tell whether two names a task uses are one local file, and finds the first
 * clash between an output and another task's files. FileKeyOf maps a URL to a local path, resolves
 * its folder and adds device and inode when the file exists. SameFile compares by identity when
 * both files exist and by path otherwise. OutputClash checks each other task's inputs first, then
 * its outputs, and returns a message for the first match.
 */
#include "FFTranscoder/TaskFiles.h"

#include "Platform/Format.h"
#include "UnicodeProtocol/MediaIO.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <unistd.h>

namespace {

// The path with its folder resolved, so that "a/../b.avi", "./b.avi" and a link to the folder all name one
// file that does not exist yet. A folder that cannot be resolved keeps the path as it is, made absolute.
std::string ComparablePath(const std::string& path) {
  std::string absolute = path;
  // A relative path is joined to the current folder; if that cannot be read the path is returned
  // unchanged.
  if (absolute.empty() || absolute[0] != '/') {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return path;
    absolute = std::string(cwd) + "/" + path;
  }
  const size_t slash = absolute.find_last_of('/');
  // For "/b.avi" the last slash is at 0, so the folder is "/" and not an empty string.
  const std::string folder = slash == 0 ? "/" : absolute.substr(0, slash);
  const std::string leaf = absolute.substr(slash + 1);
  char resolved[PATH_MAX];
  // A folder that does not exist cannot be resolved, so "a/../b.avi" then stays as written.
  if (!realpath(folder.c_str(), resolved)) return absolute;
  const std::string base = resolved;
  // Avoids "//b.avi" when the folder resolves to the root.
  return base == "/" ? "/" + leaf : base + "/" + leaf;
}

}  // namespace

TFileKey FileKeyOf(const std::string& url, const std::string& name) {
  TFileKey key;
  key.Name = name;
  const std::string path = LocalPathOf(url);
  // Names that are not local files keep an empty Path, so SameFile never matches them.
  if (path.empty()) return key;
  key.Path = ComparablePath(path);
  struct stat info;
  if (stat(path.c_str(), &info) == 0) {
    key.Exists = true;
    key.Device = info.st_dev;
    key.Inode = info.st_ino;
  }
  return key;
}

bool SameFile(const TFileKey& a, const TFileKey& b) {
  if (a.Path.empty() || b.Path.empty()) return false;
  if (a.Exists && b.Exists) return a.Device == b.Device && a.Inode == b.Inode;
  // When only one of the two exists, the resolved paths decide.
  return a.Path == b.Path;
}

std::string OutputClash(const TFileKey& output, int task, const std::vector<TTaskFiles>& tasks) {
  for (size_t other = 0; other < tasks.size(); ++other) {
    // A task's own inputs and outputs are not checked against its output.
    if (static_cast<int>(other) == task) continue;
    const TTaskFiles& files = tasks[other];
    for (size_t i = 0; i < files.Inputs.size(); ++i)
      if (SameFile(output, files.Inputs[i]))
        return Format("%s: the output file is input file #%d (%s) of task #%d; choose another output name",
                      output.Name.c_str(), static_cast<int>(i), files.Inputs[i].Name.c_str(),
                      static_cast<int>(other));
    for (const TFileKey& written : files.Outputs)
      if (SameFile(output, written))
        return Format("%s: the output file is also written by task #%d (%s); choose another output name",
                      output.Name.c_str(), static_cast<int>(other), written.Name.c_str());
  }
  return "";
}
