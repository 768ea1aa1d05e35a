#pragma once
// Statistics of the points of a band in millimetres, and the status line
// that shows them.
#include <cstdint>
#include <string>

namespace benchgrab {

// Minimum, maximum, sums and counts of the points of a band, in millimetres.
struct PointStats {
  double dMin = 2e9;
  double dMax = -2e9;
  double dSum = 0.0;
  double dSumOfSquares = 0.0;
  int32_t nValid = 0;
  int32_t nInvalid = 0;

  // A raw value of 0 is an invalid point.
  void AddZ(uint16_t nRaw) { Add(nRaw, ZMillimetres(nRaw)); }
  void AddX(uint16_t nRaw) { Add(nRaw, XMillimetres(nRaw)); }
  void Merge(const PointStats &other);

  double Mean() const { return dSum / nValid; }
  double StandardDeviation() const;
  // Percentage of valid points.
  double ValidPercent() const { return 100.0 * nValid / (double(nValid) + nInvalid); }

  static double ZMillimetres(uint16_t nRaw) { return nRaw * 0.005 + 86.16; }
  static double XMillimetres(uint16_t nRaw) { return nRaw * 0.005 - 163.84; }

private:
  void Add(uint16_t nRaw, double dValue);
};

// "<spinner> <label> min=... max=... mean=... std=... vld=... \n"
std::string FormatStatusLine(char cSpinner, const char *pLabel, const PointStats &stats);

} // namespace benchgrab
