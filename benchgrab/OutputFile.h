#pragma once
// The numbered .vk03 file a run writes its containers or row averages to.
#include <cstdint>
#include <cstdio>
#include <string>

#include "Console.h"
#include "Parameters.h"

namespace benchgrab {

// The program's numbered output file "<name>-<date>-<series>-<experiment>-<suffix>.vk03":
// a little-endian header ("VK03", record kind, note, five laser parameters)
// followed by "PROF" records (containers as received) or "AVRG" records (a
// row's mean Z and its timestamp block).
class COutputFile {
public:
  COutputFile() = default;
  ~COutputFile() { Close(); }
  COutputFile(const COutputFile &) = delete;
  COutputFile &operator=(const COutputFile &) = delete;

  static std::string FileName(const InputParameters &ip, const std::string &date);
  // The header bytes for these parameters.
  static std::string Header(const InputParameters &ip, const LaserParameters &lp);

  // Raises ip.nExperimentNum past every existing file, announces the name,
  // closes the current file, creates the new one and writes its header.
  // False, with a message, when the file cannot be created or written.
  bool OpenNext(InputParameters &ip, const LaserParameters &lp, const std::string &date, CConsole &console);
  void Close();

  bool IsOpen() const { return m_pFile != nullptr; }
  const std::string &Name() const { return m_Name; }

  // False when the file is not open or the write failed.
  bool Write(const void *pData, size_t nSize);
  // One "AVRG" record: the mean as an 8-byte little-endian double, then the
  // 16 bytes of the row's timestamp block.
  bool WriteAverageRecord(double dMean, const unsigned char *pTimestampBlock);

private:
  std::FILE *m_pFile = nullptr;
  std::string m_Name;
};

// Size of a row's timestamp block, the last bytes of every container row.
constexpr size_t kTimestampBlockSize = 16;

} // namespace benchgrab
