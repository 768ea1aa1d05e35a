/*
 * Gathers points into running sums, so that mean and deviation need no stored points, and formats
 * them as a status line. Parts filled separately can be joined with Merge.
 */
#include "PointStats.h"

#include <cmath>
#include <cstdio>

namespace benchgrab {

void PointStats::Add(uint16_t nRaw, double dValue) {
  // A raw 0 would still convert to 86.16 mm in Z, so it must stay out of the extremes and sums.
  if (nRaw == 0) {
    ++nInvalid;
    return;
  }
  if (dValue < dMin)
    dMin = dValue;
  if (dValue > dMax)
    dMax = dValue;
  dSum += dValue;
  dSumOfSquares += dValue * dValue;
  ++nValid;
}

void PointStats::Merge(const PointStats &other) {
  if (other.dMin < dMin)
    dMin = other.dMin;
  if (other.dMax > dMax)
    dMax = other.dMax;
  dSum += other.dSum;
  dSumOfSquares += other.dSumOfSquares;
  nValid += other.nValid;
  nInvalid += other.nInvalid;
}

double PointStats::StandardDeviation() const {
  const double dMean = Mean();
  // Mean of the squares less the square of the mean: 1 and 3 give 5 - 4 = 1. Without valid points
  // the result is NaN.
  const double dVariance = dSumOfSquares / nValid - dMean * dMean;
  // Rounding can leave a tiny negative variance for equal values; that is 0.
  return std::sqrt(dVariance < 0.0 ? 0.0 : dVariance);
}

std::string FormatStatusLine(char cSpinner, const char *pLabel, const PointStats &stats) {
  char line[512];
  std::snprintf(line, sizeof(line), "%c %s min=%6.6f max=%6.6f mean=%6.6f std=%6.6f vld=%6.6f \n", cSpinner, pLabel,
                stats.dMin, stats.dMax, stats.Mean(), stats.StandardDeviation(), stats.ValidPercent());
  return line;
}

} // namespace benchgrab
