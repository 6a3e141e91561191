// One whole run of the tool on a simulated machine, built from fuzzer input
// or planted by a host test, what it left behind, and the checks every run
// must pass.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "platform/sim/sim.h"
#include "tests/fuzz/fuzz_machine.h"

namespace fuzz {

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

// Runs WinMain on the simulated machine as it stands, answering
// `planted.answers`, and records the outcome.
RunRecord RunPlanted(const Planted& planted);

// Builds the machine the input describes and runs it (RunPlanted).
RunRecord RunMachine(const uint8_t* data, size_t size);

// Every broken invariant, one message each; empty when the run is sound.
std::vector<std::string> CheckRun(const RunRecord& run);

}  // namespace fuzz
