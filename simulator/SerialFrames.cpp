/*
 * Translates between the serial text protocol and plain values, keeping no state between calls.
 * ParseSerialCommand classifies a received line with the help of Words and ParseHex; the other
 * public functions build answers as strings and leave the sending to the caller. Both kinds of
 * profile frame come from FrameLines, so a garbled one keeps the line count of the real one.
 */
#include "SerialFrames.h"

#include <cstdio>

#include "SimErrors.h"

namespace vkssim {

namespace {

// "0x" (or "0X") and 1 to 8 hexadecimal digits.
bool ParseHex(const std::string &text, uint32_t *pValue) {
  // With at most 8 digits after the prefix, the shifts below cannot push a digit out of 32 bits.
  if (text.size() < 3 || text.size() > 10 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
    return false;
  uint32_t nValue = 0;
  for (size_t i = 2; i < text.size(); ++i) {
    const char c = text[i];
    uint32_t nDigit;
    if (c >= '0' && c <= '9')
      nDigit = static_cast<uint32_t>(c - '0');
    else if (c >= 'A' && c <= 'F')
      nDigit = static_cast<uint32_t>(c - 'A' + 10);
    else if (c >= 'a' && c <= 'f')
      nDigit = static_cast<uint32_t>(c - 'a' + 10);
    else
      return false;
    nValue = nValue << 4 | nDigit;
  }
  *pValue = nValue;
  return true;
}

// Splits at spaces only. Runs of spaces give no empty words, and a tab stays part of its word.
std::vector<std::string> Words(const std::string &line) {
  std::vector<std::string> words;
  size_t nStart = 0;
  while (nStart < line.size()) {
    const size_t nSpace = line.find(' ', nStart);
    const size_t nEnd = nSpace == std::string::npos ? line.size() : nSpace;
    if (nEnd > nStart)
      words.push_back(line.substr(nStart, nEnd - nStart));
    nStart = nEnd + 1;
  }
  return words;
}

std::string FrameLines(const std::vector<uint16_t> &xz, size_t nGarbledLine) {
  std::string frame = "#Pi:\n";
  // 13 is the longest line, "65535 65535" with CR and LF; the final 2 are the closing empty line.
  frame.reserve(SERIAL_FRAME_HEADER_BYTES + xz.size() / 2 * 13 + 2);
  char line[32];
  for (size_t i = 0; i + 1 < xz.size(); i += 2) {
    if (i / 2 == nGarbledLine)
      std::snprintf(line, sizeof(line), "zq?k %u\r\n", static_cast<unsigned>(xz[i + 1]));
    else
      std::snprintf(line, sizeof(line), "%u %u\r\n", static_cast<unsigned>(xz[i]), static_cast<unsigned>(xz[i + 1]));
    frame += line;
  }
  frame += "\r\n";
  return frame;
}

} // namespace

SSerialCommand ParseSerialCommand(const std::string &line) {
  SSerialCommand command;
  std::string text = line;
  if (!text.empty() && text.back() == '\r')
    text.pop_back();
  if (text.empty())
    return command;
  // Compared as a whole before the split, since the text itself contains spaces.
  if (text == SERIAL_AUTOBAUD_TEXT) {
    command.eKind = ESerialCommand::AutoBaud;
    return command;
  }
  const std::vector<std::string> words = Words(text);
  // Stays Unknown unless one form below matches completely; nAddress may then already be set, so
  // look at eKind first.
  command.eKind = ESerialCommand::Unknown;
  if (words.size() == 2 && words[0] == "getq" && ParseHex(words[1], &command.nAddress))
    command.eKind = ESerialCommand::Read;
  else if (words.size() == 3 && words[0] == "setq" && ParseHex(words[1], &command.nAddress) &&
           ParseHex(words[2], &command.nValue))
    command.eKind = ESerialCommand::Write;
  else if (words.size() == 2 && words[0] == "dump" && (words[1] == "0" || words[1] == "1"))
    command.eKind = words[1] == "1" ? ESerialCommand::DumpOn : ESerialCommand::DumpOff;
  else if (words.size() == 1 && words[0] == "trig")
    command.eKind = ESerialCommand::Trigger;
  return command;
}

std::string SerialReadResponse(uint32_t nAddress, uint32_t nValue) {
  char text[SERIAL_READ_RESPONSE_BYTES + 1];
  std::snprintf(text, sizeof(text), "#qr 0x%08X = 0x%08X\r\n", nAddress, nValue);
  return std::string(text, SERIAL_READ_RESPONSE_BYTES);
}

std::string SerialGarbledReadResponse(uint32_t nAddress) {
  // "0x" and the digits become letters with the "x" kept in place: from 2
  // characters before it no number starts.
  std::string text = SerialReadResponse(nAddress, 0);
  // The value starts at 17: "#qr " is 4 characters, the address 10 and " = " 3. Ten letters
  // replace ten characters, so the length stays 29.
  text.replace(17, 10, "zxkqgwzqgk");
  return text;
}

std::string SerialWriteAck() { return "#w0"; }

std::string SerialErrorReport(uint32_t nCode) {
  // Keeps the code to a single digit, on which the fixed 4-byte length depends.
  if (nCode < 1 || nCode > 9)
    nCode = SERIAL_ERROR_DEVICE;
  return std::string("#e") + static_cast<char>('0' + nCode) + "\n";
}

uint32_t SerialErrorOfRegister(uint32_t nSimError) {
  switch (nSimError) {
  case SIM_ERROR_INVALID_ADDRESS: return SERIAL_ERROR_REGISTER;
  case SIM_ERROR_ACCESS_DENIED: return SERIAL_ERROR_READ_ONLY;
  case SIM_ERROR_INVALID_DATA: return SERIAL_ERROR_VALUE;
  default: return SERIAL_ERROR_DEVICE;
  }
}

// No line index reaches SIZE_MAX, so no line is garbled.
std::string SerialProfileFrame(const std::vector<uint16_t> &xz) { return FrameLines(xz, SIZE_MAX); }

std::string SerialGarbledFrame(const std::vector<uint16_t> &xz) { return FrameLines(xz, xz.size() / 4); }

std::string SerialNoise(uint32_t nSeed) {
  static const char NOISE[] = "~q!0i\x01\x7f\xfe\xa9 $%&*\n=zi?q0\x02\xc3";
  const size_t nAlphabet = sizeof(NOISE) - 1;
  // Seeds 0, 1 and 2 give lengths 1, 8 and 15.
  const size_t nLength = 1 + (nSeed * 7u) % 16u;
  std::string noise;
  for (size_t i = 0; i < nLength; ++i)
    noise += NOISE[(nSeed * 5u + i * 3u) % nAlphabet];
  return noise;
}

} // namespace vkssim
