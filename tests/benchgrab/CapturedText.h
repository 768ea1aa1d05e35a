#pragma once
#include <string>

#include "Console.h"

// Collects what the program writes, for comparison.
class CCapturedText : public benchgrab::CTextSink {
public:
  void WriteOut(const std::string &text) override { out += text; }
  void WriteErr(const std::string &text) override { err += text; }
  void FlushOut() override { ++flushes; }

  std::string out;
  std::string err;
  int flushes = 0;
};
