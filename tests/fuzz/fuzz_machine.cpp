#include "tests/fuzz/fuzz_machine.h"

#include <string.h>

#include <algorithm>

#include "platform/sim/sim.h"
#include "platform/sim/sim_internal.h"
#include "tests/machines/machine_file.h"

namespace fuzz {

namespace {

// Lengths around every fixed field of the tool: 16 (version, date), 32
// (name), 60 (the padded question line), 239 (the longest profile that still
// takes the log), 260 (paths), 1024 (a log message), 2048 (a dialog text).
const size_t kMadeLengths[32] = {0,   1,   2,   15,  16,   17,   31,   32,   33,   59,  60,
                                 61,  127, 128, 200, 238,  239,  240,  254,  255,  256, 258,
                                 259, 260, 261, 300, 1000, 1023, 1024, 2047, 2048, 4000};

const std::string kRegBases[8] = {
    machine::Name("UNINSTALL"),
    "TAVO",
    "TAVO\\Version",
    machine::Name("PROVIDERS") + "\\" + machine::Name("PROVIDER1"),
    machine::Name("PROVIDERS") + "\\" + machine::Name("PROVIDER2"),
    machine::Name("PROVIDERS") + "\\" + machine::Name("PROVIDER3"),
    machine::Name("JRE"),
    machine::Name("PROVIDERS"),
};

const char* const kValueNames[12] = {"DisplayName", "DisplayVersion", "InstallLocation",
                                     "InstallDate", "InstallPath",    "Major",
                                     "Minor",       "Revision",       "CurrentVersion",
                                     "JavaHome",    "",               "Image Path"};

const DWORD kValueTypes[8] = {REG_SZ,    REG_EXPAND_SZ, REG_DWORD, REG_BINARY,
                              REG_QWORD, REG_MULTI_SZ,  REG_NONE,  REG_SZ};

const int kAnswers[16] = {IDYES, IDNO, IDCANCEL, IDOK,  0,     3,    4,    5,
                          10,    11,   -1,       32000, IDYES, IDNO, IDOK, IDCANCEL};

// 1018 ERROR_KEY_DELETED, 87 ERROR_INVALID_PARAMETER, 1450 ERROR_NO_SYSTEM_RESOURCES.
const LONG kRegErrors[8] = {ERROR_ACCESS_DENIED,  ERROR_FILE_NOT_FOUND, 1018, ERROR_MORE_DATA,
                            ERROR_INVALID_HANDLE, 87,                   1450, ERROR_NO_MORE_ITEMS};

// E_FAIL, access denied, sharing violation, cancelled, E_POINTER, not found,
// E_NOTIMPL, E_UNEXPECTED.
const HRESULT kShellErrors[8] = {E_FAIL,
                                 (HRESULT)0x80070005u, (HRESULT)0x80070020u, (HRESULT)0x800704C7u,
                                 (HRESULT)0x80004003u, (HRESULT)0x80070002u, E_NOTIMPL,
                                 (HRESULT)0x8000FFFFu};

// Subkey names for trees: conversions, trail bytes that are 0x5C ("ソ",
// "表", "能"), dots, a long name, and the tool's own names.
const std::string kGuid = machine::Name("GUID");
const std::string kTreeNames[12] = {"a",  "Sub", "%s%n%x", "%%",   "ソ",      "表能",
                                    "..", " .",  kGuid,    "TAVO", "Version", std::string(246, 'k')};

// Bounds that keep one run to a few milliseconds.
enum {
  kMaxKeys = 200,
  kMaxKeyName = 255,
  kMaxSubpathParts = 8,
  kMaxKeyPath = 1024,
  kMaxFsPath = 400,
  kMaxSpecial = 259,
};

using sim::detail::Fold;  // the simulation's own, so both sides fold names alike
using sim::detail::IsLead;
using sim::detail::Split;

bool HasDrive(const std::string& s) {
  return s.size() >= 2 && s[1] == ':' &&
         ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'));
}

// The name with '_' for every character Windows refuses in a file name.
std::string FsSafe(std::string name) {
  for (size_t i = 0; i < name.size(); ++i) {
    unsigned char c = (unsigned char)name[i];
    if (IsLead(c)) {
      ++i;
    } else if (c < 0x20 || strchr("<>:\"/|?*", c)) {
      name[i] = '_';
    }
  }
  return name;
}

std::string Join(const std::vector<std::string>& parts) {
  return sim::detail::Join(parts, parts.size());
}

// A name that, joined with others, still splits back into itself: no NUL
// (no A function takes one) and no lead byte left without its trail byte.
std::string WholeName(std::string name, size_t maxBytes) {
  std::replace(name.begin(), name.end(), '\0', '_');
  size_t i = 0, end = std::min(name.size(), maxBytes);
  while (i < end && i + 1 + IsLead(name[i]) <= end) i += 1 + IsLead(name[i]);
  name.resize(i);
  return name;
}

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool AtEnd() const { return at_ >= size_; }
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint32_t Bytes(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v |= (uint32_t)Byte() << (8 * i);
    return v;
  }
  std::string Take(size_t n) {
    std::string s(reinterpret_cast<const char*>(data_ + at_), std::min(n, size_ - at_));
    at_ += s.size();
    return s;
  }
  std::string Text() {
    uint8_t length = Byte();
    if (length < 0xE0) return Take(length);
    size_t made = kMadeLengths[length - 0xE0];
    std::string pattern = Take(Byte() % 17), text;
    if (pattern.empty()) pattern = "A";
    while (text.size() < made) text += pattern;
    return text.substr(0, made);
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

class Builder {
 public:
  Builder(Reader* in, std::vector<int>* answers) : in_(*in), answers_(*answers) {}

  void Machine(uint8_t flags) {
    static const WORD kArch[4] = {PROCESSOR_ARCHITECTURE_AMD64, PROCESSOR_ARCHITECTURE_INTEL,
                                  PROCESSOR_ARCHITECTURE_ARM64, PROCESSOR_ARCHITECTURE_IA64};
    WORD native = kArch[flags & 3];
    // x86 and IA64: one Program Files without the Wow6432Node branch; the views set below.
    if (flags & 1) machine::Make32BitWindows();
    // Every 64-bit Windows has GetNativeSystemInfo; a 64-bit process only runs on x64 here.
    bool x64Process = native == PROCESSOR_ARCHITECTURE_AMD64 && (flags & 8);
    sim::SetArchitecture(native, x64Process ? native : PROCESSOR_ARCHITECTURE_INTEL,
                         (flags & 7) != (1 | 4));
    if (flags & 16) sim::FsAddFolder("C:\\Users\\user\\TAVO");
    sim::SetClockFailure(flags & 32, flags & 64);
    if (flags & 128) sim::SetClock(1796710190LL, 123, 9 * 3600, 7);  // sim::Reset's time, moving
  }

  void Operation(uint8_t op) {
    // In opcode order, as fuzz_machine.h lists them.
    static void (Builder::*const kOps[16])() = {
        &Builder::Key,       &Builder::Value,   &Builder::Tree,    &Builder::Folder,
        &Builder::File,      &Builder::Env,     &Builder::Special, &Builder::RegFail,
        &Builder::ShellFail, &Builder::FsFlag,  &Builder::Answer,  &Builder::CurrentDirectory,
        &Builder::Clock,     &Builder::LogFile, &Builder::Install, &Builder::StartMenu};
    (this->*kOps[op % 16])();
  }

 private:
  // The operands are read one statement at a time: the order in which a
  // call's arguments are evaluated is the compiler's choice.
  std::string ReadRegPath() {
    uint8_t ref = in_.Byte();
    return RegPath(ref, in_.Text());
  }

  std::string ReadFsPath() {
    uint8_t place = in_.Byte();
    return FsPath(place, in_.Text());
  }

  // --- registry --------------------------------------------------------------

  std::string RegPath(uint8_t ref, const std::string& subpath) {
    std::vector<std::string> parts = Split(ref & 1 ? "SOFTWARE\\Wow6432Node" : "SOFTWARE");
    for (const std::string& p : Split(kRegBases[(ref >> 1) & 7])) parts.push_back(p);
    if (ref & 16) parts.pop_back();
    size_t added = 0;
    for (const std::string& p : Split(subpath)) {
      std::string name = WholeName(p, kMaxKeyName);
      if (!name.empty() && added++ < kMaxSubpathParts) parts.push_back(name);
    }
    return Join(parts);
  }

  void Key() { AddKey(ReadRegPath()); }

  bool AddKey(const std::string& path) {
    if (keys_ >= kMaxKeys || path.size() > kMaxKeyPath) return false;
    ++keys_;
    sim::RegAddKey(path);
    return true;
  }

  void Value() {
    std::string key = ReadRegPath();
    uint8_t nameIndex = in_.Byte() & 15;
    std::string name = nameIndex < 12 ? kValueNames[nameIndex] : WholeName(in_.Text(), 16383);
    uint8_t type = in_.Byte();
    std::string data = in_.Text();
    if (type & 8) data.push_back('\0');
    if (!AddKey(key)) return;
    sim::RegSetValue(key, name, kValueTypes[type & 7], data);
    lastText_ = data.substr(0, data.find('\0'));
  }

  void Tree() {
    std::string root = ReadRegPath();
    uint8_t shape = in_.Byte();
    uint32_t seed = in_.Byte();
    Grow(root, 1 + (shape & 3) % 3, 1 + ((shape >> 2) & 3) % 3, &seed);
  }

  void Grow(const std::string& key, int depth, int width, uint32_t* seed) {
    if (!AddKey(key) || depth == 0) return;
    for (int i = 0; i < width; ++i) {
      *seed = *seed * 1103515245u + 12345u;
      std::string name = kTreeNames[(*seed >> 16) % 12];
      Grow(key + "\\" + name + (i ? std::to_string(i) : ""), depth - 1, width, seed);
    }
  }

  void RegFail() {
    uint8_t kind = in_.Byte() % 3;
    std::string key = ReadRegPath();
    LONG code = kRegErrors[in_.Byte() & 7];
    DWORD lastError = in_.Byte();
    if (kind == 0) sim::RegFailOpen(key, code, lastError);
    if (kind == 1) sim::RegFailEnum(key, code);
    if (kind == 2) sim::RegFailDelete(key, code, lastError);
  }

  // --- file system -----------------------------------------------------------

  void Folder() { AddFolder(ReadFsPath()); }
  void File() { AddFile(ReadFsPath(), ""); }

  // An absolute path below the place: every part a name Windows accepts,
  // "." and ".." left out. "" when nothing is left of it.
  std::string FsPath(uint8_t place, const std::string& subpath) {
    static const std::string kPlaces[7] = {
        "C:\\Program Files",
        "C:\\Program Files (x86)",
        machine::Name("START_MENU"),
        machine::Name("STARTUP"),
        "C:\\Users\\user",
        "C:\\work",
        "C:",
    };
    std::string base = (place & 7) < 7 ? kPlaces[place & 7] : lastText_;
    std::vector<std::string> parts{HasDrive(base) ? base.substr(0, 2) : "C:"};
    if (HasDrive(base)) base = base.substr(2);
    for (const std::string& p : Split(base + "\\" + subpath)) {
      std::string name = WholeName(p, kMaxKeyName);
      if (!name.empty() && name != "." && name != "..") parts.push_back(FsSafe(name));
    }
    std::string path = Join(parts);
    return parts.size() > 1 && path.size() <= kMaxFsPath ? path : "";
  }

  // True for an absolute path of names Windows accepts ("." and ".." left
  // out: the simulation's strict resolution keeps every part) where every
  // folder above it is a folder or missing.
  static bool RoomFor(const std::string& path) {
    std::vector<std::string> parts = Split(path), resolved;
    if (parts.size() < 2 || parts[0].size() != 2 || !HasDrive(parts[0]) ||
        !sim::detail::ResolveFs(path, &resolved, true) || resolved.size() != parts.size()) {
      return false;
    }
    std::string prefix = parts[0];
    for (size_t i = 1; i + 1 < parts.size(); ++i) {
      prefix += "\\" + parts[i];
      if (sim::FsExists(prefix) && !sim::FsIsFolder(prefix)) return false;
    }
    return true;
  }

  static bool AddFolder(const std::string& path) {
    if (path.empty() || !RoomFor(path) || (sim::FsExists(path) && !sim::FsIsFolder(path))) {
      return false;
    }
    sim::FsAddFolder(path);
    return true;
  }

  static bool AddFile(const std::string& path, const std::string& content) {
    if (path.empty() || !RoomFor(path) || sim::FsIsFolder(path)) return false;
    sim::FsAddFile(path, content);
    return true;
  }

  void FsFlag() {
    static void (*const kSet[3])(const std::string&, bool) = {sim::FsSetInUse, sim::FsSetLocked,
                                                              sim::FsSetReadOnly};
    uint8_t flag = in_.Byte() % 3;
    std::string path = ReadFsPath();
    if (!path.empty() && sim::FsExists(path)) kSet[flag](path, true);
  }

  void CurrentDirectory() {
    std::string path = ReadFsPath();
    if (path.empty() || !sim::FsIsFolder(path)) return;
    sim::SetCurrentDirectory(path);
  }

  void LogFile() {
    uint8_t flags = in_.Byte();
    std::string folder = sim::detail::St().cwd;
    if (flags & 1) {
      const std::string profile = sim::detail::St().special[CSIDL_PROFILE];
      if (profile.empty()) return;
      folder = profile + "\\TAVO";
      if (!AddFolder(folder)) return;
    }
    std::string path = folder + "\\TAVOSweeper.log";
    bool made = flags & 8 ? AddFolder(path) : AddFile(path, flags & 4 ? "earlier run\r\n" : "");
    if (made && (flags & 2)) sim::FsSetLocked(path, true);
  }

  // --- environment, special folders, clock, shell, answers --------------------

  void Env() {
    static const char* const kNames[3] = {"ProgramW6432", "ProgramFiles", "ProgramFiles(x86)"};
    uint8_t which = in_.Byte();
    std::string value = in_.Text();
    const char* name = kNames[(which & 127) % 3];
    if (which & 128) {
      sim::UnsetEnv(name);
    } else {
      sim::SetEnv(name, WholeName(value, value.size()));
    }
  }

  void Special() {
    static const int kFolders[3] = {CSIDL_PROFILE, CSIDL_COMMON_PROGRAMS, CSIDL_COMMON_STARTUP};
    uint8_t which = in_.Byte();
    std::string path = in_.Text();
    int csidl = kFolders[(which & 127) % 3];
    if (which & 128) {
      path = FsPath(6, path);  // below C:, as a real folder
      if (path.size() > kMaxSpecial || !AddFolder(path)) return;
    } else {
      path = WholeName(path, kMaxSpecial);
    }
    sim::SetSpecialFolder(csidl, path);
  }

  void Clock() {
    long long seconds = (int32_t)in_.Bytes(4);
    int millis = (int)(in_.Bytes(2) % 1000);
    int step = in_.Byte();
    int offsetHours = (int8_t)in_.Byte();
    sim::SetClock(seconds, millis, offsetHours * 3600, step);
  }

  void ShellFail() {
    int stage = in_.Byte() % 6;
    HRESULT hr = kShellErrors[in_.Byte() & 7];
    sim::ShellFail((sim::ShellStage)stage, hr, in_.Byte());
  }

  void Answer() {
    uint8_t b = in_.Byte();
    for (int i = 0; i <= b >> 4; ++i) answers_.push_back(kAnswers[b & 15]);
  }

  // --- whole parts of an install ---------------------------------------------

  void Install() {
    uint8_t flags = in_.Byte();
    // Each kind once: planting it again changes nothing but the time taken.
    if (installed_ & (1u << (flags & 3))) return;
    installed_ |= 1u << (flags & 3);
    // One view of the full machine; with bit 1 its registry part only.
    const machine::View view = machine::Views(true)[flags & 1];
    std::vector<machine::Entry> entries, keys;
    std::string error;
    if (!machine::Read("full.machine", {view}, &entries, &error)) abort();
    for (const machine::Entry& e : entries) {
      bool inView = e.fields[0].find(view.programFiles + "\\") == 0 ||
                    e.fields[0].find("HKLM\\" + view.branch + "\\") == 0;
      bool file = e.kind == "file" || e.kind == "folder";
      if (!inView || (file && (flags & 2))) continue;
      // Files and folders as the other operations plant them: only where
      // nothing planted before stands in their way.
      if (e.kind == "file") AddFile(e.fields[0], e.fields.size() > 1 ? e.fields[1] : "");
      else if (e.kind == "folder") AddFolder(e.fields[0]);
      else keys.push_back(e);
    }
    keys_ += 8;
    if (!machine::Plant(keys, nullptr, &error)) abort();
    lastText_ = view.programFiles + "\\TAVO";
  }

  void StartMenu() {
    uint8_t flags = in_.Byte() & ~startMenu_;
    startMenu_ |= flags;
    const std::string folder = machine::Name("MENU_FOLDER");
    const std::string shortcut = machine::Name("SHORTCUT");
    if (flags & 1) AddFile(folder + "\\TAVO.lnk", "");
    if (flags & 2) AddFile(shortcut, "");
    if (flags & 4) AddFile(folder, "");
    if (flags & 8) AddFolder(shortcut);
  }

  Reader& in_;
  std::vector<int>& answers_;
  int keys_ = 0;
  unsigned installed_ = 0;
  uint8_t startMenu_ = 0;
  std::string lastText_;
};

}  // namespace

std::string FsKey(const std::string& path, const std::string& cwd) {
  // Resolved by the simulation itself, with `cwd` as its current directory.
  std::string& current = sim::detail::St().cwd;
  const std::string saved = current;
  current = cwd;
  std::vector<std::string> parts;
  bool isPath = sim::detail::ResolveFs(path, &parts);
  current = saved;
  return isPath ? Fold(Join(parts)) : "";
}

std::vector<int> Plant(const uint8_t* data, size_t size) {
  sim::Reset();
  std::vector<int> answers;
  Reader in(data, size);
  Builder builder(&in, &answers);
  builder.Machine(in.Byte());
  while (!in.AtEnd()) builder.Operation(in.Byte());
  return answers;
}

}  // namespace fuzz
