#pragma once
// The serial scanner's text protocol, byte for byte, in one place: the
// commands the host sends (one line each, ended by "\n") and the messages
// the scanner answers with.
//
//   read response   "#qr 0xAAAAAAAA = 0xVVVVVVVV\r\n"   29 bytes; the host
//                   reads the value from the first 28, starting 2
//                   characters before the last "x" (" 0xVVVVVVVV")
//   write ack       "#w0"                              3 bytes
//   error report    "#e" digit "\n"                    4 bytes, code 1..9
//   profile frame   "#Pi:\n" then one line "X Z\r\n" per point (unsigned
//                   16-bit decimal numbers), then "\r\n": points + 1 CRs
#include <cstdint>
#include <string>
#include <vector>

namespace vkssim {

// Commands longer than this (without "\n") are refused as a whole.
constexpr size_t SERIAL_LINE_LIMIT = 256;
constexpr const char SERIAL_AUTOBAUD_TEXT[] =
    "Dies ist ein Teststring zum automatischen Einstellen der Baudrate am Scanner";

constexpr size_t SERIAL_READ_RESPONSE_BYTES = 29;
constexpr size_t SERIAL_WRITE_ACK_BYTES = 3;
constexpr size_t SERIAL_ERROR_REPORT_BYTES = 4;
constexpr size_t SERIAL_FRAME_HEADER_BYTES = 5;

// Codes of the error reports.
constexpr uint32_t SERIAL_ERROR_COMMAND = 1;    // unknown or malformed command, line too long
constexpr uint32_t SERIAL_ERROR_REGISTER = 2;   // no register at that address
constexpr uint32_t SERIAL_ERROR_READ_ONLY = 3;  // write to a read-only register
constexpr uint32_t SERIAL_ERROR_VALUE = 4;      // a value the scanner refuses
constexpr uint32_t SERIAL_ERROR_NO_PROFILE = 5; // trig in a video mode without profiles
constexpr uint32_t SERIAL_ERROR_DEVICE = 6;     // any other register failure
constexpr uint32_t SERIAL_ERROR_INJECTED = 7;   // the default code of the errors fault

enum class ESerialCommand { None, AutoBaud, Read, Write, DumpOn, DumpOff, Trigger, Unknown };

struct SSerialCommand {
  ESerialCommand eKind = ESerialCommand::None;
  uint32_t nAddress = 0;
  uint32_t nValue = 0;
};

// One received line without its "\n" (a trailing "\r" is ignored). An empty
// line is None; what is not a command is Unknown.
SSerialCommand ParseSerialCommand(const std::string &line);

std::string SerialReadResponse(uint32_t nAddress, uint32_t nValue);
std::string SerialWriteAck();
// nCode 1..9 (others are sent as SERIAL_ERROR_DEVICE).
std::string SerialErrorReport(uint32_t nCode);
// The error report code of a register model error (SimErrors.h).
uint32_t SerialErrorOfRegister(uint32_t nSimError);

// A frame with one line per (X, Z) pair of xz (X first, alternately).
std::string SerialProfileFrame(const std::vector<uint16_t> &xz);

// Faults. Noise holds no "#" (the host drops it in front of a message),
// no CR and no flow-control or signal characters; nSeed varies its length
// (1 to 16 bytes) and content.
std::string SerialNoise(uint32_t nSeed);
// The frame with the X of its middle line replaced by letters: its numbers
// cannot be read.
std::string SerialGarbledFrame(const std::vector<uint16_t> &xz);
// A read response whose value is letters ("zxkqgwzqgk"): no number can be read.
std::string SerialGarbledReadResponse(uint32_t nAddress);

} // namespace vkssim
