// One whole run of the tool on a simulated machine, built from fuzzer input
// or planted by a host test, what it left behind, and the checks every run
// must pass.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/sim/sim.h"
#include "tests/fuzz/fuzz_machine.h"

namespace fuzz {

// What the checks need to know about the machine besides its files and keys,
// as the simulated Windows holds it before the run.
struct Planted {
  std::vector<int> answers;
  std::string profile;             // CSIDL_PROFILE as set ("" when none)
  std::string cwd;                 // current directory
  std::set<std::string> locked;    // FsKey of files another program holds
  std::set<std::string> readOnly;  // FsKey of folders nothing can be made in
  WORD nativeArch;                 // only AMD64 counts as 64-bit to the tool
};

struct FsEntry {
  bool folder;
  std::string content;
};

struct RunRecord {
  Planted planted;
  int returned = 0;
  std::vector<sim::Box> boxes;
  std::vector<std::string> keysBefore, keysAfter;    // registry key paths as stored
  std::map<std::string, FsEntry> fsBefore, fsAfter;  // by FsKey
  std::vector<sim::RegCall> regCalls;
  std::vector<sim::ShellOp> shellOps;
  int regOpenHandles = 0, regBadCloses = 0;
  int shellAlive = 0, shellBadReleases = 0;
  int openFiles = 0;
  std::string logKey;        // FsKey of the file the log has to go to
  bool logWritable = false;  // that file can be opened for appending
};

// The simulated machine as it stands, with these answers for the dialogs.
Planted ReadMachine(const std::vector<int>& answers);

// Runs WinMain on the simulated machine as it stands, answering `answers`,
// and records the machine and the outcome.
RunRecord RunPlanted(const std::vector<int>& answers);

// Builds the machine the input describes and runs it (RunPlanted).
RunRecord RunMachine(const uint8_t* data, size_t size);

// The text's lines, each without its CR LF; a last line without one too.
std::vector<std::string> SplitLines(const std::string& text);

// Every broken invariant, one message each; empty when the run is sound.
std::vector<std::string> CheckRun(const RunRecord& run);

}  // namespace fuzz
