// Every host test starts from a fresh simulated machine and checks on the way
// out that the code under test left no registry handle, shell object or file
// open behind it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/winmain.h"
#include "log/log.h"
#include "platform/sim/sim.h"
#include "tests/fuzz/fuzz_run.h"
#include "tests/machines/machine_file.h"

// The product's GUID, its Uninstall entry in the 64-bit and 32-bit views, and
// its management key, the native Java runtime's key, and its provider keys'
// parent and names, from the names every tier shares.
inline const std::string kGuid = machine::Name("GUID");
inline const std::string kEntry = "SOFTWARE\\" + machine::Name("UNINSTALL");
inline const std::string kWowEntry = "SOFTWARE\\Wow6432Node\\" + machine::Name("UNINSTALL");
inline const std::string kProviderParent = "SOFTWARE\\" + machine::Name("PROVIDERS") + "\\";
inline const std::string kWowProviderParent = "SOFTWARE\\Wow6432Node\\" + machine::Name("PROVIDERS") + "\\";
inline const std::string kManage = "SOFTWARE\\TAVO";
inline const std::string kJre = "SOFTWARE\\JavaSoft\\Java Runtime Environment";
inline const std::string kProviders[3] = {machine::Name("PROVIDER1"), machine::Name("PROVIDER2"),
                                          machine::Name("PROVIDER3")};

class SimTest : public ::testing::Test {
 public:
  static std::string LogText() { return sim::FsRead(kLogPath); }
  static bool Logged(const std::string& text) { return LogText().find(text) != std::string::npos; }
  // Where InitLogFile() points the log on a fresh machine (no TAVO folder in
  // the profile: the current directory).
  static constexpr const char* kLogPath = "C:\\work\\TAVOSweeper.log";

  // One whole run of the tool.
  static int RunTool() { return WinMain(nullptr, nullptr, const_cast<char*>(""), 1); }
  // The start dialog answered OK and every question `answer`.
  static std::vector<int> Answering(int answer) {
    std::vector<int> answers(80, answer);
    answers.front() = IDOK;
    return answers;
  }
  static int RunAnswering(int answer) {
    sim::ScriptAnswers(Answering(answer));
    return RunTool();
  }

 protected:
  void SetUp() override {
    sim::Reset();
    memset(logFilePath, 0, sizeof logFilePath);
  }
  void TearDown() override {
    EXPECT_EQ(sim::RegOpenHandles(), 0) << "registry handles left open";
    EXPECT_EQ(sim::ShellObjectsAlive(), 0) << "shell objects not released";
    EXPECT_EQ(sim::OpenFiles(), 0) << "files left open";
    EXPECT_EQ(sim::RegBadCloses(), 0) << "handles closed twice or never opened";
    EXPECT_EQ(sim::ShellBadReleases(), 0) << "shell objects released twice";
  }
};

// UTF-8 (the test sources' and golden files' encoding) to code page 932,
// and back.
std::string Sjis(const std::string& utf8);
std::string Utf8(const std::string& sjis);

// The 130-byte banner line for a title at the simulated machine's default
// time (2026/12/08 15:09:50.123).
std::string Banner(const std::string& titleSjis, const char* stamp = "2026/12/08 15:09:50.123");

// Reads tests/golden/<name>: UTF-8 lines; "@title" stands for that title's
// banner; every line ends in CR LF in the result, which is code page 932.
std::string GoldenLog(const std::string& name);

// A key question about HKLM\`key` with these record lines (name, version,
// path, and for the Uninstall entry the date), byte for byte.
std::string KeyQuestion(const std::string& key, const std::vector<std::string>& record);

// The log's lines (each without its CR LF), as the whole-run checks split them.
using fuzz::SplitLines;
