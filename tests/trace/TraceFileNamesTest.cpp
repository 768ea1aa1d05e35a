/*
 * Checks how a configured trace path turns into its coded, numbered and old names: in the cases
 * here just a .log ending gains _scr, and a number goes before the extension or, without one, at
 * the end.
 */
#include <gtest/gtest.h>

#include "trace/TraceFileNames.h"

namespace vks {
namespace {

struct SNameCase {
  const char *pConfigured;
  const char *pCoded;
  const char *pNumbered2; // second numbered name
};

TEST(TraceFileNames, CodedAndNumberedNames) {
  const SNameCase cases[] = {
      {"trace.log", "trace_scr.log", "trace_scr_2.log"},
      {"/var/log/vks/trace.log", "/var/log/vks/trace_scr.log", "/var/log/vks/trace_scr_2.log"},
      {"C:\\trace.log", "C:\\trace_scr.log", "C:\\trace_scr_2.log"},
      {"trace.text", "trace.text", "trace_2.text"},
      {"trace", "trace", "trace_2"},
      {"trace.lg", "trace.lg", "trace_2.lg"},
      {"a.b.log", "a.b_scr.log", "a.b_scr_2.log"},
      {".log", "_scr.log", "_scr_2.log"},
      // A dot in a directory name is no extension.
      {"d.x/y", "d.x/y", "d.x/y_2"},
      {"/tmp/run.001/trace", "/tmp/run.001/trace", "/tmp/run.001/trace_2"},
  };
  for (const SNameCase &c : cases) {
    SCOPED_TRACE(c.pConfigured);
    std::string coded = CodedTraceFileName(c.pConfigured);
    EXPECT_EQ(coded, c.pCoded);
    // Numbering starts from the coded name, so trace.log goes through trace_scr.log to
    // trace_scr_2.log.
    EXPECT_EQ(NumberedTraceFileName(coded, 2), c.pNumbered2);
  }
  EXPECT_EQ(NumberedTraceFileName("trace_scr.log", 100), "trace_scr_100.log");
  // The suffix follows the whole name, so .log stays inside it.
  EXPECT_EQ(OldTraceFileName("trace_scr.log"), "trace_scr.log.old");
}

} // namespace
} // namespace vks
