#include "tests/machines/machine_file.h"

#include <iconv.h>
#include <stdio.h>
#include <stdlib.h>

#include <fstream>
#include <map>
#include <sstream>

#include "platform/sim/sim.h"

#ifndef TAVO_MACHINE_DIR
#error "TAVO_MACHINE_DIR must name tests/machines"
#endif

namespace machine {

bool Convert(const char* to, const char* from, const std::string& text, std::string* out) {
  iconv_t cd = iconv_open(to, from);
  if (cd == (iconv_t)-1) return false;
  out->assign(text.size() * 3 + 4, '\0');
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  char* at = &(*out)[0];
  size_t outLeft = out->size();
  size_t rc = iconv(cd, &in, &inLeft, &at, &outLeft);
  iconv_close(cd);
  out->resize(out->size() - outLeft);
  return rc != (size_t)-1;
}

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool Unescape(const std::string& text, std::string* out) {
  out->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out->push_back(text[i]);
      continue;
    }
    if (i + 2 >= text.size()) return false;
    int hi = HexDigit(text[i + 1]), lo = HexDigit(text[i + 2]);
    if (hi < 0 || lo < 0) return false;
    out->push_back((char)(hi * 16 + lo));
    i += 2;
  }
  return true;
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r"), e = s.find_last_not_of(" \t\r");
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

struct Reader {
  const std::vector<View>& views;
  std::map<std::string, std::string> vars;
  std::vector<Entry>* out;
  std::string error;

  bool Expand(const std::string& text, std::string* result) {
    result->clear();
    for (size_t i = 0; i < text.size(); ++i) {
      if (text.compare(i, 2, "${") != 0) {
        result->push_back(text[i]);
        continue;
      }
      size_t end = text.find('}', i);
      auto it = end == std::string::npos ? vars.end() : vars.find(text.substr(i + 2, end - i - 2));
      if (it == vars.end()) return Fail("unknown name in " + text);
      *result += it->second;
      i = end;
    }
    return true;
  }

  bool Fail(const std::string& why) {
    if (error.empty()) error = why;
    return false;
  }

  bool Line(const std::string& raw) {
    std::string line;
    if (!Expand(raw, &line)) return false;
    size_t space = line.find(' ');
    Entry e;
    e.kind = line.substr(0, space);
    std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    for (size_t at = 0;;) {
      size_t bar = rest.find(" | ", at);
      std::string field = Trim(rest.substr(at, bar == std::string::npos ? bar : bar - at)), sjis, bytes;
      if (!Convert("CP932", "UTF-8", field, &sjis) || !Unescape(sjis, &bytes))
        return Fail("bad text: " + raw);
      e.fields.push_back(bytes);
      if (bar == std::string::npos) break;
      at = bar + 3;
    }
    out->push_back(e);
    return true;
  }

  bool File(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Fail("cannot read " + path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return Lines(path, lines, 0, lines.size());
  }

  bool Lines(const std::string& path, const std::vector<std::string>& lines, size_t from,
             size_t to) {
    for (size_t i = from; i < to; ++i) {
      std::string l = Trim(lines[i]);
      if (l.empty() || l[0] == '#') continue;
      if (l.compare(0, 4, "let ") == 0) {
        size_t eq = l.find(" = ");
        std::string value;
        if (eq == std::string::npos || !Expand(Trim(l.substr(eq + 3)), &value))
          return Fail("bad let: " + l);
        vars[Trim(l.substr(4, eq - 4))] = value;
      } else if (l.compare(0, 8, "include ") == 0) {
        // Beside this file, or one of tests/machines.
        size_t slash = path.rfind('/');
        std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
        std::string name = Trim(l.substr(8));
        if (!std::ifstream(dir + "/" + name)) dir = TAVO_MACHINE_DIR;
        if (!File(dir + "/" + name)) return false;
      } else if (l == "each view") {
        size_t end = i + 1;
        while (end < to && Trim(lines[end]) != "end") ++end;
        if (end == to) return Fail("each view without end in " + path);
        std::map<std::string, std::string> saved = vars;
        for (const View& v : views) {
          vars["BRANCH"] = v.branch;
          vars["PF"] = v.programFiles;
          if (!Lines(path, lines, i + 1, end)) return false;
        }
        vars = saved;
        i = end;
      } else if (!Line(l)) {
        return false;
      }
    }
    return true;
  }
};

bool RegKeyPath(const std::string& key, std::string* physical) {
  static const char kRoot[] = "HKLM\\";
  if (key.compare(0, sizeof kRoot - 1, kRoot) != 0) return false;
  *physical = key.substr(sizeof kRoot - 1);
  return true;
}

bool Number(const std::string& text, unsigned long long* value) {
  char* end = nullptr;
  *value = strtoull(text.c_str(), &end, 0);
  return !text.empty() && *end == '\0';
}

bool Hex(const std::string& text, std::string* bytes) {
  std::string escaped;
  for (size_t i = 0; i < text.size(); i += 2) escaped += "%" + text.substr(i, 2);
  return Unescape(escaped, bytes);
}

std::string LittleEndian(unsigned long long v, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out.push_back((char)(v >> (8 * i)));
  return out;
}

bool PlantOne(const Entry& e, bool* known) {
  const std::vector<std::string>& f = e.fields;
  std::string key, data;
  unsigned long long n = 0;
  *known = true;
  if (e.kind == "folder" && f.size() == 1) {
    sim::FsAddFolder(f[0]);
  } else if (e.kind == "file" && f.size() <= 2) {
    sim::FsAddFile(f[0], f.size() == 2 ? f[1] : "");
  } else if (e.kind == "missing" && f.size() == 1) {
    sim::FsRemove(f[0]);
  } else if (e.kind == "attr" && f.size() == 2) {
  } else if (e.kind == "key" && f.size() == 1) {
    if (!RegKeyPath(f[0], &key)) return false;
    sim::RegAddKey(key);
  } else if ((e.kind == "sz" || e.kind == "expand") && f.size() == 3) {
    if (!RegKeyPath(f[0], &key)) return false;
    sim::RegSetValue(key, f[1], e.kind == "sz" ? REG_SZ : REG_EXPAND_SZ, f[2] + '\0');
  } else if ((e.kind == "dword" || e.kind == "qword") && f.size() == 3) {
    if (!RegKeyPath(f[0], &key) || !Number(f[2], &n)) return false;
    if (e.kind == "dword") sim::RegSetValue(key, f[1], REG_DWORD, LittleEndian(n, 4));
    else sim::RegSetValue(key, f[1], REG_QWORD, LittleEndian(n, 8));
  } else if (e.kind == "value" && f.size() == 4) {
    if (!RegKeyPath(f[0], &key) || !Number(f[2], &n) || !Hex(f[3], &data)) return false;
    sim::RegSetValue(key, f[1], (DWORD)n, data);
  } else {
    *known = false;
  }
  return true;
}

}  // namespace

std::vector<View> Views(bool is64) {
  std::vector<View> views = {{"SOFTWARE", "C:\\Program Files"}};
  if (is64) views.push_back({"SOFTWARE\\Wow6432Node", "C:\\Program Files (x86)"});
  return views;
}

bool Read(const std::string& file, const std::vector<View>& views, std::vector<Entry>* out,
          std::string* error, std::map<std::string, std::string>* vars) {
  Reader r{views, {}, out, ""};
  if (!views.empty()) {
    r.vars["BRANCH"] = views[0].branch;
    r.vars["PF"] = views[0].programFiles;
  }
  std::string path = file.find('/') == std::string::npos ? TAVO_MACHINE_DIR "/" + file : file;
  bool ok = r.File(path);
  if (vars) *vars = r.vars;
  if (!ok) *error = r.error;
  return ok;
}

bool Plant(const std::vector<Entry>& entries, std::vector<Entry>* rest, std::string* error) {
  for (const Entry& e : entries) {
    bool known = false;
    if (!PlantOne(e, &known)) {
      *error = "cannot plant a " + e.kind + " line: " + (e.fields.empty() ? "" : e.fields[0]);
      return false;
    }
    if (!known && rest) rest->push_back(e);
    if (!known && !rest) {
      *error = "unknown line kind " + e.kind;
      return false;
    }
  }
  return true;
}

void PlantFile(const std::string& file, bool is64) {
  std::vector<Entry> entries;
  std::string error;
  if (!Read(file, Views(is64), &entries, &error) || !Plant(entries, nullptr, &error)) {
    fprintf(stderr, "machine file %s: %s\n", file.c_str(), error.c_str());
    abort();
  }
}

void Make32BitWindows() {
  sim::SetArchitecture(PROCESSOR_ARCHITECTURE_INTEL, PROCESSOR_ARCHITECTURE_INTEL, true);
  sim::SetEnv("ProgramFiles", "C:\\Program Files");
  sim::UnsetEnv("ProgramW6432");
  sim::UnsetEnv("ProgramFiles(x86)");
  sim::FsRemove("C:\\Program Files (x86)");
}

std::string Name(const std::string& name) {
  static std::map<std::string, std::string> vars;
  std::vector<Entry> entries;
  std::string error, text;
  if (vars.empty()) Read("product.machine", Views(true), &entries, &error, &vars);
  auto it = vars.find(name);
  if (it == vars.end() || !Convert("CP932", "UTF-8", it->second, &text)) {
    fprintf(stderr, "product.machine has no name %s %s\n", name.c_str(), error.c_str());
    abort();
  }
  return text;
}

}  // namespace machine
