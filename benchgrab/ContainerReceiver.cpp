#include "ContainerReceiver.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace benchgrab {

namespace {

// Offset of the in-counter inside a row's timestamp block.
constexpr size_t kInCounterOffset = 8;

int64_t Now() { return static_cast<int64_t>(std::time(nullptr)); }

} // namespace

int32_t IdleThreshold(const InputParameters &ip, const LaserParameters &lp) {
  if (lp.container_height == 0)
    return 0;
  return static_cast<int32_t>(
      std::floor(static_cast<double>(ip.autosecs) / lp.container_height * lp.rate));
}

CContainerReceiver::CContainerReceiver(CallbackVariables vars, std::function<void()> signalDone)
    : m_Vars(vars), m_SignalDone(std::move(signalDone)) {}

void VKS_STDCALL CContainerReceiver::Callback(const unsigned char *pData, unsigned int nSize,
                                              void *pUserData) {
  if (pUserData != nullptr)
    static_cast<CContainerReceiver *>(pUserData)->OnContainer(pData, nSize);
}

size_t CContainerReceiver::RowCount(unsigned int nSize) const {
  const LaserParameters &lp = m_Vars.lp;
  if (lp.container_width <= 0 || lp.container_height <= 0)
    return 0;
  return std::min<size_t>(static_cast<size_t>(lp.container_height),
                          nSize / static_cast<size_t>(lp.container_width));
}

bool CContainerReceiver::ObjectMoved(const unsigned char *pData, size_t nRows) const {
  // A container needs two whole rows to show movement.
  if (nRows < 2)
    return false;
  const size_t nWidth = static_cast<size_t>(m_Vars.lp.container_width);
  const size_t nCounter = nWidth - kTimestampBlockSize + kInCounterOffset;
  return ReadUInt16(pData, nCounter) != ReadUInt16(pData, (nRows - 1) * nWidth + nCounter);
}

char CContainerReceiver::Spinner(bool bRecorded) const {
  if (bRecorded)
    return ".o0O0o"[std::abs(m_nCallbackCount % 6)];
  return "xX"[std::abs(m_nCallbackCount % 2)];
}

void CContainerReceiver::Fail() {
  m_bFailed = true;
  m_bSignalled = true;
  m_Vars.ep.end_time = Now();
  m_SignalDone();
}

void CContainerReceiver::OnContainer(const unsigned char *pData, unsigned int nSize) {
  const LaserParameters &lp = m_Vars.lp;
  InputParameters &ip = m_Vars.ip;
  OutputState &ep = m_Vars.ep;
  CConsole &console = m_Vars.sp.console;
  const int nFileMessageRow = m_Vars.sp.nSavedCursorRow - 2;

  // Counts on; wraps like the 32-bit counter it is.
  m_nCallbackCount = static_cast<int32_t>(static_cast<uint32_t>(m_nCallbackCount) + 1u);
  ++ep.container_counter;
  if (lp.containers_needed == 0)
    ep.container_counter = 0;
  if (m_bSignalled) {
    // The main thread is awake and writes to the console again: containers
    // that arrive until it stops the transfer only wake it once more.
    if (nSize != 0 && pData != nullptr) {
      ep.end_time = Now();
      m_SignalDone();
    }
    return;
  }
  if (nSize == 0 || pData == nullptr)
    return;
  if (ep.container_counter > lp.containers_needed) {
    m_bSignalled = true;
    ep.end_time = Now();
    m_SignalDone();
    return;
  }
  // Back to the status lines, so they overwrite those of the container
  // before; the last ones stay when the run ends.
  console.MoveCursorToRow(m_Vars.sp.nSavedCursorRow);

  if (static_cast<int64_t>(nSize) != lp.container_size) {
    console.Print(" The size of the received container ( %u) did not match the specified "
                  "Container Size ( %i) \n",
                  nSize, lp.container_size);
  }
  // Rows past the end of a short container are not read.
  const size_t nRows = RowCount(nSize);
  const size_t nWidth = static_cast<size_t>(lp.container_width);

  bool bRecorded = true;
  if (ip.automatic != 0) {
    if (!ObjectMoved(pData, nRows)) {
      bRecorded = false;
      ++ep.idle_count;
      --ep.container_counter;
    } else {
      if (ep.idle_count > ep.idle_threshold && ep.new_file == 0) {
        console.MoveCursorToRow(nFileMessageRow);
        if (!ep.file.OpenNext(ip, lp, ep.date, console)) {
          Fail();
          return;
        }
        ep.new_file = 1;
      }
      ep.idle_count = 0;
    }
  }

  PointStats total_stats_z;
  PointStats total_stats_x;
  std::vector<double> rowMeans(nRows);
  const size_t nBandStart = static_cast<size_t>(ip.avg_start);
  const size_t nBandPoints = static_cast<size_t>(ip.avg_end - ip.avg_start + 1);
  const size_t nXBlock = 2 * static_cast<size_t>(lp.resolution);
  for (size_t nRow = 0; nRow < nRows; ++nRow) {
    const size_t nRowStart = nRow * nWidth;
    PointStats stats_z;
    PointStats stats_x;
    for (size_t nPoint = nBandStart; nPoint < nBandStart + nBandPoints; ++nPoint) {
      stats_z.AddZ(ReadUInt16(pData, nRowStart + 2 * nPoint));
      stats_x.AddX(ReadUInt16(pData, nRowStart + nXBlock + 2 * nPoint));
    }
    rowMeans[nRow] = stats_z.Mean();
    total_stats_z.Merge(stats_z);
    total_stats_x.Merge(stats_x);
  }

  const char cSpinner = Spinner(bRecorded);
  console.PrintOver(FormatStatusLine(cSpinner, "x ", total_stats_x));
  console.PrintOver(FormatStatusLine(cSpinner, "z ", total_stats_z));

  if (bRecorded) {
    ep.new_file = 0;
    bool bWritten = true;
    if (ip.average != 0) {
      for (size_t nRow = 0; nRow < nRows && bWritten; ++nRow)
        bWritten = ep.file.WriteAverageRecord(rowMeans[nRow],
                                              pData + (nRow + 1) * nWidth - kTimestampBlockSize);
    } else {
      bWritten = ep.file.Write(pData, nSize);
    }
    if (!bWritten) {
      console.Print("Error: cannot write the output file '%s'\n", ep.file.Name().c_str());
      console.Flush();
      Fail();
      return;
    }
  }
  console.Flush();
}

} // namespace benchgrab
