#include "trace/TraceCodeTable.h"

namespace vks {

// Byte counts over a sample trace file of 600 typical lines (date, time,
// thread id, level word, "VKS.dll: ", Start/End messages with their
// arguments) and its two separators, with one count added to every byte
// from 1 to 255 so that bytes missing from the sample still get codes of
// moderate length. Byte 0 gets the weight of the line feed plus one when the
// code is built; the end symbol 256 has weight 0. tools/make-trace-weights.py
// prints this table. Changing it makes existing trace files unreadable.
const uint32_t TRACE_CODE_WEIGHTS[CTraceCodeTable::SYMBOL_COUNT] = {
    0,    1,    1,   1,    1,   1,    1,    1,    1,    1,    603,  1,   1,    603,  1,    1,   1,    1,    1,    1,
    1,    1,    1,   1,    1,   1,    1,    1,    1,    1,    1,    1,   6827, 1,    1,    1,   1,    1,    1,    1,
    1,    1,    70,  1,    827, 117,  1847, 185,  3402, 1804, 2499, 829, 1048, 1043, 743,  584, 654,  532,  3784, 1,
    1,    1,    1,   1,    1,   653,  82,   1136, 341,  928,  623,  219, 90,   301,  1,    981, 40,   373,  81,   376,
    414,  22,   826, 1444, 694, 229,  1239, 76,   1,    1,    1,    1,   1,    1,    1,    263, 1,    1511, 350,  536,
    1513, 2646, 833, 203,  210, 1242, 1,    124,  2016, 255,  1468, 906, 163,  1,    1886, 563, 2048, 678,  137,  59,
    308,  36,   200, 1,    1,   1,    1,    1,    1,    1,    1,    1,   1,    1,    1,    1,   1,    1,    1,    1,
    1,    1,    1,   1,    1,   1,    1,    1,    1,    1,    1,    1,   1,    1,    1,    1,   1,    1,    1,    1,
    1,    1,    1,   1,    1,   1,    1,    1,    1,    1,    1,    1,   1,    1,    1,    1,   1,    1,    1,    1,
    1,    1,    1,   1,    1,   1,    1,    1,    1,    1,    1,    1,   1,    1,    1,    1,   1,    1,    1,    1,
    1,    1,    1,   1,    1,   1,    1,    1,    1,    1,    1,    1,   1,    1,    1,    1,   1,    1,    1,    1,
    1,    1,    1,   1,    1,   1,    1,    1,    1,    1,    1,    1,   1,    1,    1,    1,   1,    1,    1,    1,
    1,    1,    1,   1,    1,   1,    1,    1,    1,    1,    1,    1,   1,    1,    1,    1,   0,
};

} // namespace vks
