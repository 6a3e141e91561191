// The machine probes: 64-bit detection and the four folder lookups.
#include <string>

#include "app/probes.h"
#include "sim_test.h"

namespace {

class ProbeTest : public SimTest {};

struct ArchCase {
  WORD native;
  WORD process;
  bool hasNative;
  int is64;
};

// x64 and x86 with GetNativeSystemInfo are the golden runs' machines.
const ArchCase kArchitectures[] = {
    {PROCESSOR_ARCHITECTURE_IA64, PROCESSOR_ARCHITECTURE_INTEL, true, 0},
    {PROCESSOR_ARCHITECTURE_ARM64, PROCESSOR_ARCHITECTURE_INTEL, true, 0},
    // Without GetNativeSystemInfo only the process's own view is there.
    {PROCESSOR_ARCHITECTURE_AMD64, PROCESSOR_ARCHITECTURE_INTEL, false, 0},
    {PROCESSOR_ARCHITECTURE_INTEL, PROCESSOR_ARCHITECTURE_AMD64, false, 1},
};

TEST_F(ProbeTest, Is64BitOnlyForAmd64) {
  for (const ArchCase& c : kArchitectures) {
    SCOPED_TRACE(testing::Message() << "native " << c.native << " process " << c.process
                                    << " hasNative " << c.hasNative);
    sim::Reset();
    InitLogFile();
    sim::SetArchitecture(c.native, c.process, c.hasNative);
    EXPECT_EQ(GetIs64BitOS(), c.is64);
    EXPECT_EQ(LogText(), c.is64 ? "[GetIs64BitOS] OS=64bit\r\n" : "[GetIs64BitOS] OS=32bit\r\n");
  }
}

struct FolderCase {
  const char* name;
  FolderRow row;
  int is64;
  void (*prepare)();
  int result;
  const char* folder;  // expected buffer on success
  std::string log;
};

const std::string k259(259, 'x');

const FolderCase kFolders[] = {
    // Each row read from the variables and folders Windows sets is in the
    // golden runs (ProgramW6432 on 64-bit, ProgramFiles on 32-bit).
    {"unset ProgramW6432 is an empty folder", kFolderProgramFiles, 1,
     [] { sim::UnsetEnv("ProgramW6432"); }, 1, "", "[GetFolderPath] ProgramFiles Path=\r\n"},
    {"name found whatever its case", kFolderProgramFiles, 0,
     [] {
       sim::UnsetEnv("ProgramFiles");
       sim::SetEnv("PROGRAMFILES", "D:\\Apps");
     },
     1, "D:\\Apps", "[GetFolderPath] ProgramFiles Path=D:\\Apps\r\n"},
    {"259 bytes fit", kFolderProgramFiles, 1, [] { sim::SetEnv("ProgramW6432", k259); }, 1,
     k259.c_str(), "[GetFolderPath] ProgramFiles Path=" + k259 + "\r\n"},
    // The label's own write (to an existing log file) leaves ERROR_ALREADY_EXISTS:
    // the LastError shown is the lookup's.
    {"260 bytes do not", kFolderProgramFiles, 1,
     [] {
       WriteLog("%s", "");
       sim::SetEnv("ProgramW6432", k259 + "y");
     },
     0, nullptr, "[GetFolderPath] ProgramFiles Path\r\n ERROR : Ret=34,  LastError=0x000000B7\r\n"},
    {"missing startup folder", kFolderCommonStartup, 1,
     [] { sim::SetSpecialFolder(CSIDL_COMMON_STARTUP, ""); }, 0, nullptr,
     "[GetFolderPath] CSIDL_COMMON_STARTUP Path\r\n Not Found\r\n"},
};

TEST_F(ProbeTest, FolderRows) {
  for (const FolderCase& c : kFolders) {
    SCOPED_TRACE(c.name);
    sim::Reset();
    InitLogFile();
    c.prepare();
    char buffer[kFolderPathSize];
    memset(buffer, 0x5A, sizeof buffer);
    EXPECT_EQ(GetFolderPath(c.row, c.is64, buffer), c.result);
    if (c.result) {
      EXPECT_STREQ(buffer, c.folder);
    }
    EXPECT_EQ(LogText(), c.log);
  }
}

}  // namespace
