// Whole runs through WinMain on simulated 32- and 64-bit machines, with the
// complete log compared byte for byte against tests/golden/.
#include <string>
#include <vector>

#include "tests/machines/machine_file.h"
#include "sim_test.h"
#include "tests/fuzz/fuzz_run.h"

namespace {

class RunTest : public SimTest {};

const int Y = IDYES, N = IDNO, C = IDCANCEL, OK = IDOK;

struct RunCase {
  const char* golden;  // "": the run writes no log
  bool is64;
  bool full;  // a complete leftover install, else an empty machine
  std::vector<int> answers;  // start dialog first
  bool closingDialog;
};

const RunCase kRuns[] = {
    {"empty_64.log", true, false, {OK, OK}, true},
    {"empty_32.log", false, false, {OK, OK}, true},
    {"full_yes_64.log", true, true, {OK, Y, Y, Y, Y, Y, Y, Y, Y, Y, Y, Y, Y, Y, Y, OK}, true},
    {"full_yes_32.log", false, true, {OK, Y, Y, Y, Y, Y, Y, Y, Y, OK}, true},
    {"full_no_64.log", true, true,
     {OK, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, OK}, true},
    {"abort_at_4.log", true, true, {OK, C, OK}, false},
    // Anything but OK at the start leaves no trace: no log, no registry call.
    {"", true, true, {C}, false},
    {"", true, true, {0}, false},
    {"", true, true, {N}, false},
};

TEST_F(RunTest, WholeRuns) {
  for (const RunCase& c : kRuns) {
    SCOPED_TRACE(c.golden + ::testing::PrintToString(c.answers));
    sim::Reset();
    if (!c.is64) machine::Make32BitWindows();
    if (c.full) machine::PlantFile("full.machine", c.is64);
    // The start and closing dialogs' texts, every title and the order of
    // the boxes are the whole-run checks' (tests/fuzz/fuzz_checks.cpp).
    fuzz::RunRecord run = fuzz::RunPlanted(c.answers);
    EXPECT_EQ(fuzz::CheckRun(run), std::vector<std::string>());
    ASSERT_EQ(run.boxes.size(), c.answers.size());
    EXPECT_EQ(run.boxes.back().style == MB_OK, c.closingDialog);
    if (*c.golden) {
      EXPECT_EQ(Utf8(LogText()), Utf8(GoldenLog(c.golden)));  // a line diff a reader can follow
      EXPECT_TRUE(LogText() == GoldenLog(c.golden));         // and every byte
    }
    EXPECT_EQ(!*c.golden, !sim::FsExists(kLogPath) && sim::RegCalls().empty());
    // Every open reads, or enumerates and deletes children, in one view; a
    // delete names the view alone. 32-bit Windows has no view bits at all.
    for (const sim::RegCall& call : sim::RegCalls()) {
      SCOPED_TRACE(call.op + " " + call.path);
      const DWORD views = KEY_WOW64_64KEY | KEY_WOW64_32KEY;
      if (call.op == "open") {
        DWORD rest = call.access & ~views;
        EXPECT_TRUE(rest == KEY_READ || rest == (KEY_SET_VALUE | KEY_ENUMERATE_SUB_KEYS)) << rest;
      }
      if (call.op == "open" || call.op == "delete") {
        DWORD view = call.op == "open" ? call.access & views : call.access;
        if (c.is64) {
          EXPECT_TRUE(view == KEY_WOW64_64KEY || view == KEY_WOW64_32KEY) << view;
        } else {
          EXPECT_EQ(view, 0u);
        }
      }
    }
    EXPECT_TRUE(sim::DllSearchRestricted());
    EXPECT_TRUE(sim::JapaneseLocaleSet());
    EXPECT_TRUE(sim::ComInitialised());
  }
}

TEST_F(RunTest, FullYesLeavesOnlyWhatWasNotTheProducts) {
  machine::PlantFile("full.machine", true);
  RunAnswering(IDYES);
  for (const std::string& key : sim::RegAllKeys()) {
    EXPECT_EQ(key.find("TAVO"), std::string::npos) << key;
  }
  for (const std::string& path : sim::FsAll()) {
    if (path == kLogPath) continue;
    for (const std::string& name : {std::string("TAVO"), std::string("ミラネス"), std::string("更新通知"), kGuid})
      EXPECT_EQ(path.find(name), std::string::npos) << path;
  }
  EXPECT_TRUE(sim::FsExists("C:\\Program Files\\Java\\jre1.8.0_401\\lib\\ext\\other.jar"));
  EXPECT_TRUE(sim::RegKeyExists("SOFTWARE\\JavaSoft\\Java Runtime Environment\\1.8"));
}

// The log is appended to, never rewritten (the benchmarks time this run too).
TEST_F(RunTest, TwoRunsAppendToOneLog) {
  sim::ScriptAnswers({OK, OK, OK, OK});
  RunTool();
  std::string first = LogText();
  RunTool();
  EXPECT_EQ(LogText(), first + first);
}

}  // namespace
