#pragma once
// Names of the coded trace file derived from the configured name.
#include <string>

namespace vks {

// "_scr" goes in front of a three-character extension of the file name
// (trace.log -> trace_scr.log); other names stay as they are.
std::string CodedTraceFileName(const std::string &configured);
// The name tried when the coded name cannot be created: "_<n>" in front of
// the extension (trace_scr_1.log), or at the end when the file name has none.
std::string NumberedTraceFileName(const std::string &coded, int nNumber);
// Where a trace file that grew past its limit is kept: the name plus ".old".
std::string OldTraceFileName(const std::string &coded);

} // namespace vks
