#include "sim_test.h"

#include <fstream>

static std::string Convert(const char* to, const char* from, const std::string& text) {
  std::string out;
  EXPECT_TRUE(machine::Convert(to, from, text, &out))
      << "not convertible from " << from << " to " << to << ": " << text;
  return out;
}

std::string Sjis(const std::string& utf8) { return Convert("CP932", "UTF-8", utf8); }
std::string Utf8(const std::string& sjis) { return Convert("UTF-8", "CP932", sjis); }

std::string Banner(const std::string& titleSjis, const char* stamp) {
  std::string line(128, '*');
  std::string text = " " + titleSjis + " " + stamp + " ";
  line.replace(10, text.size(), text);
  return line + "\r\n";
}

std::string GoldenLog(const std::string& name) {
  std::ifstream in(std::string(TAVO_GOLDEN_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << "missing golden file " << name;
  std::string line, out;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '@') {
      out += Banner(Sjis(line.substr(1)));
    } else {
      out += Sjis(line) + "\r\n";
    }
  }
  return out;
}

std::string KeyQuestion(const std::string& key, const std::vector<std::string>& record) {
  static const char* const kLabels[4] = {"プログラム名    \t: ", "バージョン      \t: ",
                                         "インストールパス\t: ", "インストール日  \t: "};
  std::string text = "このレジストリキーを削除しますか?" + std::string(27, ' ') +
                     "\n\nHKEY_LOCAL_MACHINE\\" + key + "\n\n";
  for (size_t i = 0; i < record.size(); ++i) text += kLabels[i] + record[i] + "\n";
  return text;
}
