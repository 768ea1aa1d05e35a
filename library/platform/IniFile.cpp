/*
 * Turns INI text into a flat list of section, key and value entries and looks values up by
 * searching it from the front. Load collects the whole file in memory and hands it to Parse; names
 * are trimmed and lowered both when stored and when looked up, so the search can compare them for
 * plain equality. ReadProgramIni finds the path and loads the file anew on each call, so nothing
 * is kept between calls.
 */
#include "platform/IniFile.h"

#include <cstdlib>
#include <sstream>

#include "platform/ExecutablePath.h"
#include "platform/File.h"

namespace vks {

namespace {

std::string Trim(const std::string &text) {
  const char *pBlanks = " \t\r\n\f\v";
  size_t nFirst = text.find_first_not_of(pBlanks);
  if (nFirst == std::string::npos)
    return std::string();
  size_t nLast = text.find_last_not_of(pBlanks);
  return text.substr(nFirst, nLast - nFirst + 1);
}

// Changes ASCII letters only, whatever the locale; other bytes, such as those of accented UTF-8
// letters, must match exactly.
std::string Lower(std::string text) {
  for (char &c : text)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// A value enclosed in a pair of matching quotes loses them.
std::string Unquote(const std::string &value) {
  // The size check keeps a lone quote character from counting as its own partner.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

} // namespace

bool CIniFile::Load(const std::string &path) {
  m_Entries.clear();
  // Only a regular file is read: a FIFO is not waited on, and a device may
  // never end.
  std::string text;
  const EReadRegularFile read = ReadRegularFile(path, [&text](const uint8_t *pData, size_t nSize) {
    text.append(reinterpret_cast<const char *>(pData), nSize);
    return true;
  });
  if (read != EReadRegularFile::Read)
    return false;
  Parse(text);
  return true;
}

void CIniFile::Parse(const std::string &text) {
  m_Entries.clear();
  std::string section;
  bool bInSection = false;
  std::istringstream lines(text);
  std::string line;
  bool bFirstLine = true;
  while (std::getline(lines, line)) {
    // A UTF-8 byte order mark would otherwise hide a [ at the start of the first line.
    if (bFirstLine && line.compare(0, 3, "\xEF\xBB\xBF") == 0)
      line.erase(0, 3);
    bFirstLine = false;
    line = Trim(line);
    if (line.empty() || line[0] == ';' || line[0] == '#')
      continue;
    if (line[0] == '[') {
      size_t nClose = line.find(']');
      // A header without ] ends the current section, so the keys below it are skipped until the
      // next complete header instead of landing in the previous section.
      bInSection = nClose != std::string::npos;
      if (bInSection)
        section = Lower(Trim(line.substr(1, nClose - 1)));
      continue;
    }
    size_t nEquals = line.find('=');
    if (!bInSection || nEquals == std::string::npos)
      continue;
    std::string key = Lower(Trim(line.substr(0, nEquals)));
    if (key.empty())
      continue;
    // The split is at the first =, so a=b=c gives key a and value b=c. Trimming comes before
    // unquoting, so blanks inside quotes survive.
    m_Entries.push_back({section, key, Unquote(Trim(line.substr(nEquals + 1)))});
  }
}

bool CIniFile::GetValue(const std::string &section, const std::string &key, std::string *pValue) const {
  std::string wantedSection = Lower(Trim(section));
  std::string wantedKey = Lower(Trim(key));
  for (const SEntry &entry : m_Entries) {
    if (entry.Section == wantedSection && entry.Key == wantedKey) {
      *pValue = entry.Value;
      return true;
    }
  }
  return false;
}

std::string CIniFile::GetString(const std::string &section, const std::string &key, const std::string &defaultValue,
                                size_t nMaxChars) const {
  std::string value;
  if (!GetValue(section, key, &value))
    value = defaultValue;
  // The limit counts bytes and applies to the default value too.
  if (value.size() > nMaxChars)
    value.resize(nMaxChars);
  return value;
}

bool ProgramIniPath(std::string *pPath) {
  const char *pVariable = std::getenv(PROGRAM_INI_VARIABLE);
  if (pVariable != nullptr && pVariable[0] != '\0') {
    *pPath = pVariable;
    return true;
  }
  std::string directory;
  if (!ExecutableDirectory(&directory))
    return false;
  *pPath = directory + "VKS.ini";
  return true;
}

bool ReadProgramIni(const std::string &section, const std::string &key, std::string *pValue) {
  std::string path;
  CIniFile ini;
  return ProgramIniPath(&path) && ini.Load(path) && ini.GetValue(section, key, pValue);
}

} // namespace vks
