// vks-trace-read: prints the text of coded trace files ("_scr" files written
// by the library). Every block becomes one line; a line cut short in the file
// is ended with "\r\n" so the next one starts on its own line.
//
//   vks-trace-read <trace file>...
//
// Exit status: 0 all files decoded, 1 a file was missing or unreadable, not a
// regular file (directory, device, pipe), not a trace file or damaged (what
// could be decoded is still printed), 2 wrong usage.
#include <cstdio>
#include <exception>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "trace/TraceFileDecoder.h"

namespace {

const char HELP[] = "Usage: vks-trace-read <trace file>...\n"
                    "Print the text of coded trace files, as the library writes them, one line a block.\n"
                    "A line cut short in the file is ended so that the next one starts on its own line.\n"
                    "\n"
                    "Options:\n"
                    "  -h, --help  print this help and exit\n"
                    "\n"
                    "Exit status:\n"
                    "  0  every file was decoded\n"
                    "  1  a file was missing or unreadable, not a regular file, not a trace file or damaged\n"
                    "     (what could be decoded is still printed)\n"
                    "  2  wrong usage\n";

} // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <trace file>...\n", argv[0]);
    return 2;
  }
  if (std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help") {
    std::fputs(HELP, stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
#ifdef _WIN32
  // The blocks carry their own line ends: the text is written as it is, not
  // with each "\n" made "\r\n" again.
  ::_setmode(::_fileno(stdout), _O_BINARY);
#endif
  vks::CTraceFileDecoder decoder;
  int nStatus = 0;
  for (int i = 1; i < argc; ++i) {
    vks::TraceDecodeResult result = vks::TraceDecodeResult::UNREADABLE;
    try {
      // Blocks are printed as they are decoded, so the file is never held whole.
      result = decoder.DecodeFile(argv[i], [](const std::string &block, size_t) {
        std::fwrite(block.data(), 1, block.size(), stdout);
        if (block.empty() || block.back() != '\n')
          std::fputs("\r\n", stdout);
      });
    } catch (const std::exception &error) {
      std::fprintf(stderr, "%s: %s\n", argv[i], error.what());
      nStatus = 1;
      continue;
    }
    if (result != vks::TraceDecodeResult::OK) {
      std::fprintf(stderr, "%s: %s\n", argv[i], vks::TraceDecodeResultText(result));
      nStatus = 1;
    }
  }
  return std::fflush(stdout) == 0 ? nStatus : 1;
}
