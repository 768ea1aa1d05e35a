#pragma once
// Reader for INI files: [section] lines, key=value lines, names compared
// without regard to case, blanks around names and values removed, lines
// starting with ; or # are comments. A missing file, or one that is no
// regular file (directory, FIFO, device), reads as empty.
#include <string>
#include <vector>

namespace vks {

class CIniFile {
public:
  // Reads the file; false (and no entries) when it cannot be read or is no
  // regular file.
  bool Load(const std::string &path);
  // Reads INI text, replacing what was loaded before.
  void Parse(const std::string &text);

  // The value of key in section; false when there is none. The first of
  // several entries of the same key counts.
  bool GetValue(const std::string &section, const std::string &key, std::string *pValue) const;
  // The value, or defaultValue when there is none, cut to nMaxChars.
  std::string GetString(const std::string &section, const std::string &key, const std::string &defaultValue,
                        size_t nMaxChars) const;

private:
  struct SEntry {
    std::string Section; // lower case
    std::string Key;     // lower case
    std::string Value;
  };
  std::vector<SEntry> m_Entries;
};

// The environment variable that names the program's INI file; it takes
// precedence over VKS.ini next to the program.
constexpr const char PROGRAM_INI_VARIABLE[] = "VKS_INI";

// The path of the program's INI file: the file VKS_INI names when it is set
// and not empty, else VKS.ini next to the running program. False when
// neither can be determined.
bool ProgramIniPath(std::string *pPath);

// The value of key in section of the program's INI file (ProgramIniPath);
// false when the file, the section or the key is missing.
bool ReadProgramIni(const std::string &section, const std::string &key, std::string *pValue);

} // namespace vks
