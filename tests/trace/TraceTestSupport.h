#pragma once
// Helpers of the trace tests: reading a coded trace file back into its
// blocks, and the temporary directories of the test programs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/TempDirectory.h"
#include "trace/TraceFileDecoder.h"

namespace vks::test {

// Names of the files and directories in a directory, sorted.
inline std::vector<std::string> Entries(const CTempDirectory &directory) {
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(directory.Path()))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The blocks of a finished trace file; fails the test when it does not decode.
inline std::vector<std::string> ReadBlocks(const std::string &path,
                                           const CTraceFileDecoder &decoder = CTraceFileDecoder(),
                                           std::vector<size_t> *pBlockSizes = nullptr) {
  std::vector<std::string> blocks;
  TraceDecodeResult result = decoder.DecodeFile(path, &blocks, pBlockSizes);
  EXPECT_EQ(result, TraceDecodeResult::OK) << path << ": " << TraceDecodeResultText(result);
  return blocks;
}

const std::string OPENING_SEPARATOR = std::string(69, '-') + "\r\n";
const std::string CLOSING_SEPARATOR = std::string(69, '*') + "\r\n";

} // namespace vks::test
