#include "PointStats.h"

#include <cmath>
#include <cstdio>

namespace benchgrab {

void PointStats::Add(uint16_t nRaw, double dValue) {
  if (nRaw == 0) {
    ++invalid;
    return;
  }
  if (dValue < min)
    min = dValue;
  if (dValue > max)
    max = dValue;
  sum += dValue;
  sum_of_squares += dValue * dValue;
  ++valid;
}

void PointStats::Merge(const PointStats &other) {
  if (other.min < min)
    min = other.min;
  if (other.max > max)
    max = other.max;
  sum += other.sum;
  sum_of_squares += other.sum_of_squares;
  valid += other.valid;
  invalid += other.invalid;
}

double PointStats::StandardDeviation() const {
  const double dMean = Mean();
  const double dVariance = sum_of_squares / valid - dMean * dMean;
  // Rounding can leave a tiny negative variance for equal values; that is 0.
  return std::sqrt(dVariance < 0.0 ? 0.0 : dVariance);
}

std::string FormatStatusLine(char cSpinner, const char *pLabel, const PointStats &stats) {
  char line[512];
  std::snprintf(line, sizeof(line), "%c %s min=%6.6f max=%6.6f mean=%6.6f std=%6.6f vld=%6.6f \n",
                cSpinner, pLabel, stats.min, stats.max, stats.Mean(), stats.StandardDeviation(),
                stats.ValidPercent());
  return line;
}

} // namespace benchgrab
