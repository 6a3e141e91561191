#include "tests/fuzz/fuzz_run.h"

#include <string.h>

#include <algorithm>

#include "app/winmain.h"
#include "log/log.h"
#include "platform/sim/sim_internal.h"

namespace fuzz {
namespace {

std::map<std::string, FsEntry> FsSnapshot(const std::string& cwd) {
  std::map<std::string, FsEntry> all;
  for (const std::string& path : sim::FsAll()) {
    all[FsKey(path, cwd)] = FsEntry{sim::FsIsFolder(path), sim::FsRead(path)};
  }
  return all;
}

// Where the log must go: the profile's TAVO folder when it is there and the
// whole path fits the tool's 260-byte buffer, else the current directory.
std::string LogPath(const Planted& planted) {
  const std::string inProfile = planted.profile + "\\TAVO\\TAVOSweeper.log";
  if (!planted.profile.empty() && inProfile.size() < 260 &&
      sim::FsIsFolder(planted.profile + "\\TAVO\\")) {
    return inProfile;
  }
  return planted.cwd + "\\TAVOSweeper.log";
}

// An append-only open succeeds on a file nobody holds, or creates one in a
// folder that takes new files.
bool Writable(const RunRecord& run) {
  auto file = run.fsBefore.find(run.logKey);
  if (file != run.fsBefore.end()) {
    return !file->second.folder && !run.planted.locked.count(run.logKey);
  }
  std::string folder = run.logKey.substr(0, run.logKey.rfind('\\'));
  if (run.planted.readOnly.count(folder)) return false;
  if (folder.find('\\') == std::string::npos) return true;  // a drive's root
  auto parent = run.fsBefore.find(folder);
  return parent != run.fsBefore.end() && parent->second.folder;
}

}  // namespace

Planted ReadMachine(const std::vector<int>& answers) {
  const sim::detail::State& st = sim::detail::St();
  Planted planted{answers, "", st.cwd, {}, {}, st.nativeArch};
  auto profile = st.special.find(CSIDL_PROFILE);
  if (profile != st.special.end()) planted.profile = profile->second;
  for (const auto& entry : st.fs) {
    if (entry.second.locked) planted.locked.insert(entry.first);
    if (entry.second.readOnly) planted.readOnly.insert(entry.first);
  }
  return planted;
}

RunRecord RunPlanted(const std::vector<int>& answers) {
  RunRecord run;
  run.planted = ReadMachine(answers);
  // The log path is process state: a run that never reaches InitLogFile
  // must not write where the run before it did.
  memset(logFilePath, 0, sizeof logFilePath);

  run.keysBefore = sim::RegAllKeys();
  run.fsBefore = FsSnapshot(run.planted.cwd);
  run.logKey = FsKey(LogPath(run.planted), run.planted.cwd);
  run.logWritable = Writable(run);

  sim::ScriptAnswers(run.planted.answers);
  run.returned = WinMain(nullptr, nullptr, const_cast<char*>(""), 1);

  run.boxes = sim::Boxes();
  run.keysAfter = sim::RegAllKeys();
  run.fsAfter = FsSnapshot(run.planted.cwd);
  run.regCalls = sim::RegCalls();
  run.shellOps = sim::ShellOps();
  run.regOpenHandles = sim::RegOpenHandles();
  run.regBadCloses = sim::RegBadCloses();
  run.shellAlive = sim::ShellObjectsAlive();
  run.shellBadReleases = sim::ShellBadReleases();
  run.openFiles = sim::OpenFiles();
  return run;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0, end; at < text.size(); at = end + 2) {
    end = std::min(text.find("\r\n", at), text.size());
    lines.push_back(text.substr(at, end - at));
  }
  return lines;
}

RunRecord RunMachine(const uint8_t* data, size_t size) { return RunPlanted(Plant(data, size)); }

}  // namespace fuzz
