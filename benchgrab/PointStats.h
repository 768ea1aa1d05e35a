#pragma once
#include <cstdint>
#include <string>

namespace benchgrab {

// Minimum, maximum, sums and counts of the points of a band, in millimetres.
struct PointStats {
  double min = 2e9;
  double max = -2e9;
  double sum = 0.0;
  double sum_of_squares = 0.0;
  int32_t valid = 0;
  int32_t invalid = 0;

  // A raw value of 0 is an invalid point.
  void AddZ(uint16_t nRaw) { Add(nRaw, ZMillimetres(nRaw)); }
  void AddX(uint16_t nRaw) { Add(nRaw, XMillimetres(nRaw)); }
  void Merge(const PointStats &other);

  double Mean() const { return sum / valid; }
  double StandardDeviation() const;
  // Percentage of valid points.
  double ValidPercent() const { return 100.0 * valid / (double(valid) + invalid); }

  static double ZMillimetres(uint16_t nRaw) { return nRaw * 0.005 + 86.16; }
  static double XMillimetres(uint16_t nRaw) { return nRaw * 0.005 - 163.84; }

private:
  void Add(uint16_t nRaw, double dValue);
};

// "<spinner> <label> min=... max=... mean=... std=... vld=... \n"
std::string FormatStatusLine(char cSpinner, const char *pLabel, const PointStats &stats);

} // namespace benchgrab
