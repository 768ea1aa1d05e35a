/*
 * Creates the numbered result file, writes its header and appends the data that follows. OpenNext
 * finds a free experiment number, using FileName for each try, and then writes the bytes built by
 * Header. Header and records alike pass through Write, which refuses when no file is open. Header
 * numbers and the mean are split by shifts, so their layout does not depend on the host's byte
 * order.
 */
#include "OutputFile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace benchgrab {

namespace {

// Lowest byte first: 20 becomes 14 00 00 00 in hexadecimal.
void AppendUInt32(std::string &bytes, uint32_t nValue) {
  for (int i = 0; i < 4; ++i)
    bytes += static_cast<char>((nValue >> (8 * i)) & 0xFF);
}

bool FileExists(const std::string &name) {
  std::error_code error;
  return std::filesystem::exists(name, error);
}

} // namespace

std::string COutputFile::FileName(const InputParameters &ip, const std::string &date) {
  // Formatted without a length limit: a cut name would lose the numbers and
  // the numbering below could never get past an existing file.
  const int nLength = std::snprintf(nullptr, 0, "%s-%s-%02i-%02i-%s.vk03", ip.Name.c_str(), date.c_str(), ip.nSeriesNum,
                                    ip.nExperimentNum, ip.Suffix.c_str());
  // One extra character leaves room for the terminating zero that snprintf writes; the resize
  // below removes it again.
  std::string name(static_cast<size_t>(nLength) + 1, '\0');
  std::snprintf(&name[0], name.size(), "%s-%s-%02i-%02i-%s.vk03", ip.Name.c_str(), date.c_str(), ip.nSeriesNum,
                ip.nExperimentNum, ip.Suffix.c_str());
  name.resize(static_cast<size_t>(nLength));
  return name;
}

std::string COutputFile::Header(const InputParameters &ip, const LaserParameters &lp) {
  std::string bytes = "VK03";
  bytes += ip.nAverage != 0 ? "AVRG" : "PROF";
  // The byte count comes before the note, so a reader can find where the note ends.
  AppendUInt32(bytes, static_cast<uint32_t>(ip.Note.size()));
  bytes += ip.Note;
  // Five values of 4 bytes each; this must change together with the list below.
  AppendUInt32(bytes, 20);
  for (int32_t nValue : {lp.nRate, lp.nResolution, lp.nShutterTime, lp.nIdleTime, lp.nMeasureArea})
    AppendUInt32(bytes, static_cast<uint32_t>(nValue));
  return bytes;
}

bool COutputFile::OpenNext(InputParameters &ip, const LaserParameters &lp, const std::string &date, CConsole &console) {
  std::string name = FileName(ip, date);
  while (FileExists(name)) {
    // The raised number stays in the caller's parameters, so the next call starts searching from
    // it.
    ++ip.nExperimentNum;
    name = FileName(ip, date);
  }
  console.Print("\n Using file: '%s'\n\n\n\n", name.c_str());

  Close();
  m_Name = name;
  m_pFile = std::fopen(name.c_str(), "wb");
  if (m_pFile == nullptr) {
    console.Print("Error: cannot create the output file '%s': %s\n", name.c_str(), std::strerror(errno));
    return false;
  }
  const std::string header = Header(ip, lp);
  // Flushing brings a failure of the buffered header to light here. The message is printed before
  // Close, because fclose may change errno.
  if (!Write(header.data(), header.size()) || std::fflush(m_pFile) != 0) {
    console.Print("Error: cannot write the output file '%s': %s\n", name.c_str(), std::strerror(errno));
    Close();
    return false;
  }
  return true;
}

void COutputFile::Close() {
  if (m_pFile != nullptr)
    std::fclose(m_pFile);
  m_pFile = nullptr;
}

bool COutputFile::Write(const void *pData, size_t nSize) {
  if (m_pFile == nullptr)
    return false;
  return nSize == 0 || std::fwrite(pData, 1, nSize, m_pFile) == nSize;
}

bool COutputFile::WriteAverageRecord(double dMean, const unsigned char *pTimestampBlock) {
  uint64_t nBits = 0;
  static_assert(sizeof(nBits) == sizeof(dMean), "an IEEE double has 8 bytes");
  std::memcpy(&nBits, &dMean, sizeof(nBits));
  unsigned char record[8 + kTimestampBlockSize];
  for (int i = 0; i < 8; ++i)
    record[i] = static_cast<unsigned char>((nBits >> (8 * i)) & 0xFF);
  std::memcpy(record + 8, pTimestampBlock, kTimestampBlockSize);
  return Write(record, sizeof(record));
}

} // namespace benchgrab
