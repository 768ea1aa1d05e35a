#pragma once
// A text sink that keeps what the program writes, for the tests to compare.
#include <string>

#include "Console.h"

// Collects what the program writes, for comparison.
class CCapturedText : public benchgrab::CTextSink {
public:
  void WriteOut(const std::string &text) override { Out += text; }
  void WriteErr(const std::string &text) override { Err += text; }
  void FlushOut() override { ++nFlushes; }

  std::string Out;
  std::string Err;
  int nFlushes = 0;
};
