#pragma once
// The library's string table: texts looked up by message number.

namespace vks {

// The text stored under nNumber, or null when there is none.
const char *LoadStringResource(unsigned int nNumber);

} // namespace vks
