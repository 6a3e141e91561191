// Machine files (tests/machines/*.machine): one description of a machine,
// read by the host tests, the fuzzer, the simulated Windows' side of the
// Wine scenarios and, through tests/wine/machine.py, by the Wine tier.
//
// A line is a keyword and its fields, separated by " | ":
//   let NAME = TEXT              defines ${NAME} for the lines below it
//   include FILE                 reads FILE (beside this one) here
//   each view ... end            the lines between, once for every registry
//                                view of the machine's Windows, with ${BRANCH}
//                                ("SOFTWARE", "SOFTWARE\Wow6432Node") and ${PF}
//                                (its Program Files); outside, the native one
//   key KEY                      an empty registry key (HKLM\...)
//   sz | expand KEY | NAME | TEXT      REG_SZ / REG_EXPAND_SZ, NUL appended
//   dword | qword KEY | NAME | NUMBER
//   value KEY | NAME | TYPE | HEX      any type, the bytes as stored
//   folder PATH
//   file PATH | TEXT             a file and its content ("" when left out)
//   attr PATH | R, H or RH       Wine only: the simulated shell deletes alike
//   missing PATH                 a folder of a fresh machine that is removed
// Files are UTF-8; every text becomes code page 932, and "%HH" stands for
// the byte HH (so "%25" for "%"). "#" begins a comment line.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace machine {

struct Entry {
  std::string kind;                 // the keyword
  std::vector<std::string> fields;  // code page 932
};

struct View {
  std::string branch;
  std::string programFiles;
};
// The views of 64-bit and of 32-bit Windows.
std::vector<View> Views(bool is64);

// Reads a machine file (a name under tests/machines/, or a path) for a
// machine with these views; *vars (if given) gets its lets, as UTF-8. false
// and *error on a line it cannot read.
bool Read(const std::string& file, const std::vector<View>& views, std::vector<Entry>* out,
          std::string* error, std::map<std::string, std::string>* vars = nullptr);

// Plants the entries into the simulated Windows; those of other kinds are
// handed back in *rest. false and *error on an entry it cannot plant.
bool Plant(const std::vector<Entry>& entries, std::vector<Entry>* rest, std::string* error);

// Reads and plants a machine file; aborts the program when it cannot, as a
// test machine that is not what it says must stop the test.
void PlantFile(const std::string& file, bool is64);

// Makes the simulated machine 32-bit Windows: one registry view, one Program
// Files, no ProgramW6432 or ProgramFiles(x86).
void Make32BitWindows();

// Text from one encoding to another, as iconv names them ("CP932", "UTF-8");
// false when a byte cannot be converted.
bool Convert(const char* to, const char* from, const std::string& text, std::string* out);

// A name the product's tests share (a "let" of product.machine), code page 932.
std::string Name(const std::string& name);

}  // namespace machine
