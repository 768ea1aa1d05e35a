/*
 * Processes each container inside the library's callback, while the main thread waits to be woken.
 * Callback finds the receiver through the user pointer, and OnContainer then counts the container,
 * decides whether it is recorded, gathers statistics row by row, redraws the status lines and
 * writes to the file. The run ends through m_SignalDone, either when the count passes the
 * requested number or through Fail. After that signal the console and the file belong to the main
 * thread, so later containers are not processed.
 */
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

// With 10 seconds, a height of 100 and a rate of 25 the result is 10 / 100 * 25 = 2.5, floored to
// 2. A height of 0 gives 0 instead of a division by zero.
int32_t IdleThreshold(const InputParameters &ip, const LaserParameters &lp) {
  if (lp.nContainerHeight == 0)
    return 0;
  return static_cast<int32_t>(std::floor(static_cast<double>(ip.nAutoSecs) / lp.nContainerHeight * lp.nRate));
}

CContainerReceiver::CContainerReceiver(CallbackVariables vars, std::function<void()> signalDone)
    : m_Vars(vars), m_SignalDone(std::move(signalDone)) {}

void VKS_STDCALL CContainerReceiver::Callback(const unsigned char *pData, unsigned int nSize, void *pUserData) {
  if (pUserData != nullptr)
    static_cast<CContainerReceiver *>(pUserData)->OnContainer(pData, nSize);
}

// With a height of 100, a width of 4096 and 10000 bytes received, only 2 rows count. The early
// return also guards the division by the width.
size_t CContainerReceiver::RowCount(unsigned int nSize) const {
  const LaserParameters &lp = m_Vars.Laser;
  if (lp.nContainerWidth <= 0 || lp.nContainerHeight <= 0)
    return 0;
  return std::min<size_t>(static_cast<size_t>(lp.nContainerHeight), nSize / static_cast<size_t>(lp.nContainerWidth));
}

bool CContainerReceiver::ObjectMoved(const unsigned char *pData, size_t nRows) const {
  // A container needs two whole rows to show movement.
  if (nRows < 2)
    return false;
  const size_t nWidth = static_cast<size_t>(m_Vars.Laser.nContainerWidth);
  // The timestamp block closes the row, so the counter is located from the row's end.
  const size_t nCounter = nWidth - kTimestampBlockSize + kInCounterOffset;
  return ReadUInt16(pData, nCounter) != ReadUInt16(pData, (nRows - 1) * nWidth + nCounter);
}

// The count can wrap to negative values, whose remainder is negative too; abs keeps the index
// inside the string.
char CContainerReceiver::Spinner(bool bRecorded) const {
  if (bRecorded)
    return ".o0O0o"[std::abs(m_nCallbackCount % 6)];
  return "xX"[std::abs(m_nCallbackCount % 2)];
}

void CContainerReceiver::Fail() {
  // Set before the signal, so the main thread sees the failure once it wakes.
  m_bFailed = true;
  m_bSignalled = true;
  m_Vars.Output.nEndTime = Now();
  m_SignalDone();
}

void CContainerReceiver::OnContainer(const unsigned char *pData, unsigned int nSize) {
  const LaserParameters &lp = m_Vars.Laser;
  InputParameters &ip = m_Vars.Input;
  OutputState &ep = m_Vars.Output;
  CConsole &console = m_Vars.Status.Console;
  const int nFileMessageRow = m_Vars.Status.nSavedCursorRow - 2;

  // Counts on; wraps like the 32-bit counter it is.
  m_nCallbackCount = static_cast<int32_t>(static_cast<uint32_t>(m_nCallbackCount) + 1u);
  ++ep.nContainerCounter;
  // Zero requested containers means no limit: the counter is held at 0 and never exceeds the
  // number needed.
  if (lp.nContainersNeeded == 0)
    ep.nContainerCounter = 0;
  if (m_bSignalled) {
    // The main thread is awake and writes to the console again: containers
    // that arrive until it stops the transfer only wake it once more.
    if (nSize != 0 && pData != nullptr) {
      ep.nEndTime = Now();
      m_SignalDone();
    }
    return;
  }
  if (nSize == 0 || pData == nullptr)
    return;
  // With 3 containers needed, the first three are handled and the fourth only ends the run,
  // without being recorded.
  if (ep.nContainerCounter > lp.nContainersNeeded) {
    m_bSignalled = true;
    ep.nEndTime = Now();
    m_SignalDone();
    return;
  }
  // Back to the status lines, so they overwrite those of the container
  // before; the last ones stay when the run ends.
  console.MoveCursorToRow(m_Vars.Status.nSavedCursorRow);

  // A wrong size is only reported. The container is still processed, with the rows that RowCount
  // finds.
  if (static_cast<int64_t>(nSize) != lp.nContainerSize) {
    console.Print(" The size of the received container ( %u) did not match the specified "
                  "Container Size ( %i) \n",
                  nSize, lp.nContainerSize);
  }
  // Rows past the end of a short container are not read.
  const size_t nRows = RowCount(nSize);
  const size_t nWidth = static_cast<size_t>(lp.nContainerWidth);

  bool bRecorded = true;
  if (ip.nAutomatic != 0) {
    if (!ObjectMoved(pData, nRows)) {
      bRecorded = false;
      ++ep.nIdleCount;
      // Takes back the count made on entry, so idle containers do not use up the requested number.
      --ep.nContainerCounter;
    } else {
      // nNewFile is 0 only after something was recorded, so a long pause does not replace a file
      // that is still empty.
      if (ep.nIdleCount > ep.nIdleThreshold && ep.nNewFile == 0) {
        console.MoveCursorToRow(nFileMessageRow);
        if (!ep.File.OpenNext(ip, lp, ep.Date, console)) {
          Fail();
          return;
        }
        ep.nNewFile = 1;
      }
      ep.nIdleCount = 0;
    }
  }

  PointStats totalStatsZ;
  PointStats totalStatsX;
  std::vector<double> rowMeans(nRows);
  const size_t nBandStart = static_cast<size_t>(ip.nAvgStart);
  // Both ends belong to the band: start 10 and end 19 make 10 points.
  const size_t nBandPoints = static_cast<size_t>(ip.nAvgEnd - ip.nAvgStart + 1);
  // The X values follow the Z values, which take two bytes per point. At a resolution of 1024,
  // point 10 has its Z at byte 20 and its X at byte 2068 of the row.
  const size_t nXBlock = 2 * static_cast<size_t>(lp.nResolution);
  for (size_t nRow = 0; nRow < nRows; ++nRow) {
    const size_t nRowStart = nRow * nWidth;
    PointStats statsZ;
    PointStats statsX;
    for (size_t nPoint = nBandStart; nPoint < nBandStart + nBandPoints; ++nPoint) {
      statsZ.AddZ(ReadUInt16(pData, nRowStart + 2 * nPoint));
      statsX.AddX(ReadUInt16(pData, nRowStart + nXBlock + 2 * nPoint));
    }
    rowMeans[nRow] = statsZ.Mean();
    totalStatsZ.Merge(statsZ);
    totalStatsX.Merge(statsX);
  }

  const char cSpinner = Spinner(bRecorded);
  console.PrintOver(FormatStatusLine(cSpinner, "x ", totalStatsX));
  console.PrintOver(FormatStatusLine(cSpinner, "z ", totalStatsZ));

  if (bRecorded) {
    ep.nNewFile = 0;
    bool bWritten = true;
    if (ip.nAverage != 0) {
      // Each mean is stored with the timestamp block from the end of its own row; the loop stops
      // at the first failed write.
      for (size_t nRow = 0; nRow < nRows && bWritten; ++nRow)
        bWritten = ep.File.WriteAverageRecord(rowMeans[nRow], pData + (nRow + 1) * nWidth - kTimestampBlockSize);
    } else {
      bWritten = ep.File.Write(pData, nSize);
    }
    if (!bWritten) {
      console.Print("Error: cannot write the output file '%s'\n", ep.File.Name().c_str());
      console.Flush();
      Fail();
      return;
    }
  }
  console.Flush();
}

} // namespace benchgrab
