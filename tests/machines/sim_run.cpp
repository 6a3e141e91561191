// The simulated Windows' side of a Wine scenario: plants a plan (a machine
// file and the run lines below), runs the tool on the simulated Windows and
// writes what it did, for tests/wine/oracle.py to compare with the Wine run.
//
//   tavo_sim_run PLAN OUT
//   tavo_sim_run --expand PLAN   prints the plan's lines as read, for the
//                                Wine tier to plant: "entry KIND FIELD..."
//                                (texts as hex bytes), then "let NAME TEXT"
//
// Run lines, besides a machine file's:
//   windows win64 | win32      the Windows the plan is read for (first line)
//   user NAME                    the profile is C:\users\NAME, as in a Wine prefix
//   cwd PATH                     the current directory (made)
//   runs N                       the tool runs N times on the same machine
//   answers 1 6 7 ...            the message boxes' results, in order
//   answers BUTTONS | 6 7 2 ...  the results of the boxes with these buttons
//                                (0 OK, 1 OK/Cancel, 3 Yes/No/Cancel)
//   shellfail STAGE | HR | LASTERROR      every call of that shell stage fails
//   shellfail STAGE | HR | 0 | N          ... of the N-th file operation only
//   locked PATH                  another program holds the file open
// Stages: SHCreateItemFromParsingName, CoCreateInstance and the IFileOperation
// methods SetOperationFlags, DeleteItem, PerformOperations, GetAnyOperationsAborted.
//
// OUT holds lines of fields separated by TAB, texts as hex bytes ("" when empty):
//   before PATH                          every file and folder before the runs
//   exit  RUN N                          WinMain's result in run RUN (from 1)
//   box   RUN TEXT TITLE STYLE RESULT
//   reg   RUN OP ARG ACCESS RESULT       as sim::RegCall, in order
//   log   PATH CONTENT                   the file the log went to (last run)
//   key   PATH                           every registry key after the runs
//   fs    PATH [CONTENT]               every folder and file (with its content) after the runs
//   open  REGHANDLES SHELLOBJECTS FILES  what was left open
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/winmain.h"
#include "log/log.h"
#include "platform/sim/sim.h"
#include "tests/machines/machine_file.h"

namespace {

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

[[noreturn]] void Fail(const std::string& why) {
  fprintf(stderr, "tavo_sim_run: %s\n", why.c_str());
  exit(2);
}

// Windows sets these at process start from the registry's ProgramFilesDir
// values; a 32-bit process on 64-bit Windows gets the x86 folder as
// ProgramFiles.
void ProgramFilesFromRegistry(const std::vector<machine::Entry>& entries, bool is64) {
  const char kKey[] = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
  for (const machine::Entry& e : entries) {
    if (e.kind != "sz" || e.fields.size() != 3 || e.fields[0] != kKey) continue;
    if (e.fields[1] == "ProgramFilesDir") {
      sim::SetEnv(is64 ? "ProgramW6432" : "ProgramFiles", e.fields[2]);
    } else if (e.fields[1] == "ProgramFilesDir (x86)" && is64) {
      sim::SetEnv("ProgramFiles", e.fields[2]);
      sim::SetEnv("ProgramFiles(x86)", e.fields[2]);
    }
  }
}

void ShellFailure(const machine::Entry& e) {
  // As the log and the stand-in name the calls (the order of sim::ShellStage).
  static const char* const kStages[] = {"SHCreateItemFromParsingName", "CoCreateInstance",
                                        "SetOperationFlags",           "DeleteItem",
                                        "PerformOperations",           "GetAnyOperationsAborted"};
  if (e.fields.size() < 3) Fail("shellfail needs a stage, a result and a last error");
  int stage = 0;
  while (stage < 6 && e.fields[0] != kStages[stage]) ++stage;
  if (stage == 6) Fail("unknown shell stage " + e.fields[0]);
  HRESULT hr = (HRESULT)strtoul(e.fields[1].c_str(), nullptr, 0);
  DWORD lastError = (DWORD)strtoul(e.fields[2].c_str(), nullptr, 0);
  if (e.fields.size() > 3) {
    sim::ShellFailObject((sim::ShellStage)stage, hr, atoi(e.fields[3].c_str()));
  } else {
    sim::ShellFail((sim::ShellStage)stage, hr, lastError);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) Fail("usage: tavo_sim_run PLAN OUT | --expand PLAN");
  const bool expand = strcmp(argv[1], "--expand") == 0;
  const char* planPath = argv[expand ? 2 : 1];
  std::ifstream plan(planPath);
  std::string first;
  std::getline(plan, first);
  bool is64 = first == "windows win64";
  if (!is64 && first != "windows win32") Fail("the plan must begin with \"windows win64|win32\"");

  std::vector<machine::Entry> entries, run;
  std::map<std::string, std::string> vars;
  std::string error;
  if (!machine::Read(planPath, machine::Views(is64), &entries, &error, &vars)) Fail(error);
  if (expand) {
    for (const machine::Entry& e : entries) {
      printf("entry\t%s", e.kind.c_str());
      for (const std::string& f : e.fields) printf("\t%s", Hex(f).c_str());
      printf("\n");
    }
    for (const auto& v : vars) printf("let\t%s\t%s\n", v.first.c_str(), v.second.c_str());
    return 0;
  }
  sim::Reset();
  if (!is64) machine::Make32BitWindows();
  for (const machine::Entry& user : entries) {
    if (user.kind != "user" || user.fields.empty()) continue;
    const std::string profile = "C:\\users\\" + user.fields[0];
    sim::FsRemove("C:\\Users\\user");
    sim::FsAddFolder(profile);
    sim::SetSpecialFolder(CSIDL_PROFILE, profile);
  }
  if (!machine::Plant(entries, &run, &error)) Fail(error);
  ProgramFilesFromRegistry(entries, is64);

  int runs = 1;
  for (const machine::Entry& e : run) {
    if (e.kind == "windows" || e.kind == "user") {
    } else if (e.kind == "cwd" && e.fields.size() == 1) {
      sim::FsAddFolder(e.fields[0]);
      sim::SetCurrentDirectory(e.fields[0]);
    } else if (e.kind == "answers" && (e.fields.size() == 1 || e.fields.size() == 2)) {
      // The same answers in every run ("runs" comes first).
      std::vector<int> results, everyRun;
      std::istringstream numbers(e.fields.back());
      for (int v; numbers >> v;) results.push_back(v);
      for (int i = 0; i < runs; ++i) everyRun.insert(everyRun.end(), results.begin(), results.end());
      if (e.fields.size() == 1) sim::ScriptAnswers(everyRun);
      else sim::ScriptAnswersFor((UINT)atoi(e.fields[0].c_str()), everyRun);
    } else if (e.kind == "runs" && e.fields.size() == 1) {
      runs = atoi(e.fields[0].c_str());
    } else if (e.kind == "shellfail") {
      ShellFailure(e);
    } else if (e.kind == "locked" && e.fields.size() == 1) {
      sim::FsSetLocked(e.fields[0], true);
    } else {
      Fail("unknown line kind " + e.kind);
    }
  }

  FILE* out = fopen(argv[2], "wb");
  if (!out) Fail(std::string("cannot write ") + argv[2]);
  for (const std::string& p : sim::FsAll()) fprintf(out, "before\t%s\n", Hex(p).c_str());
  size_t boxes = 0, calls = 0;
  for (int i = 1; i <= runs; ++i) {
    memset(logFilePath, 0, sizeof logFilePath);
    fprintf(out, "exit\t%d\t%d\n", i, WinMain(nullptr, nullptr, const_cast<char*>(""), 1));
    for (; boxes < sim::Boxes().size(); ++boxes) {
      const sim::Box& b = sim::Boxes()[boxes];
      fprintf(out, "box\t%d\t%s\t%s\t%u\t%d\n", i, Hex(b.text).c_str(), Hex(b.title).c_str(),
              b.style, b.result);
    }
    for (; calls < sim::RegCalls().size(); ++calls) {
      const sim::RegCall& c = sim::RegCalls()[calls];
      fprintf(out, "reg\t%d\t%s\t%s\t%lu\t%ld\n", i, c.op.c_str(), Hex(c.arg).c_str(),
              (unsigned long)c.access, (long)c.result);
    }
  }
  if (logFilePath[0]) {
    fprintf(out, "log\t%s\t%s\n", Hex(logFilePath).c_str(), Hex(sim::FsRead(logFilePath)).c_str());
  }
  for (const std::string& k : sim::RegAllKeys()) fprintf(out, "key\t%s\n", Hex(k).c_str());
  for (const std::string& p : sim::FsAll()) {
    std::string content = sim::FsIsFolder(p) ? "" : "\t" + Hex(sim::FsRead(p));
    fprintf(out, "fs\t%s%s\n", Hex(p).c_str(), content.c_str());
  }
  fprintf(out, "open\t%d\t%d\t%d\n", sim::RegOpenHandles() + sim::RegBadCloses(),
          sim::ShellObjectsAlive() + sim::ShellBadReleases(), sim::OpenFiles());
  fclose(out);
  return 0;
}
