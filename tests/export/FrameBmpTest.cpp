/*
 * Checks vks::WriteFrameBMP, which stores a grey frame of one byte a pixel as an 8-bit BMP with a
 * grey palette. Each test builds a small frame, writes it into the fixture's temporary directory
 * and looks at the outcome from outside: by reading the raw bytes back, by having Pillow decode
 * the file in a Python process, or, for input that must be refused, by the false result. The byte
 * tests fix the exact layout, while the Pillow test shows that an independent reader sees the same
 * picture.
 */
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PythonRun.h"
#include "common/TempDirectory.h"
#include "recording/ProfileExport.h"

namespace {

// Puts byte i at bit 8 * i, so 36 B4 04 00 gives 0x0004B436 = 308278. The cast to unsigned char
// keeps bytes from 0x80 up from being sign-extended over the higher bits. nSize may be 4 at most,
// and at() throws when the file is too short.
uint32_t LittleEndianAt(const std::string &bytes, size_t nOffset, size_t nSize) {
  uint32_t nValue = 0;
  for (size_t i = 0; i < nSize; ++i)
    nValue |= static_cast<uint32_t>(static_cast<unsigned char>(bytes.at(nOffset + i))) << (8 * i);
  return nValue;
}

// Pixel (x, y) = (3x + 5y) mod 256: a gradient whose rows all differ.
std::vector<unsigned char> Gradient(unsigned int nWidth, unsigned int nHeight) {
  // Rows y and nHeight - 1 - y differ by 5 times an odd number for the even heights used here, so
  // a frame stored upside down cannot pass.
  std::vector<unsigned char> frame(static_cast<size_t>(nWidth) * nHeight);
  for (unsigned int y = 0; y < nHeight; ++y)
    for (unsigned int x = 0; x < nWidth; ++x)
      frame[static_cast<size_t>(y) * nWidth + x] = static_cast<unsigned char>(3 * x + 5 * y);
  return frame;
}

class FrameBmpTest : public ::testing::Test {
protected:
  CTempDirectory m_Dir;
};

TEST_F(FrameBmpTest, HeadersPaletteAndBottomUpRows) {
  const unsigned int nWidth = 640, nHeight = 480;
  const std::vector<unsigned char> frame = Gradient(nWidth, nHeight);
  const std::string path = m_Dir.File("frame.bmp");
  ASSERT_TRUE(vks::WriteFrameBMP(path, frame.data(), static_cast<unsigned int>(frame.size()), nWidth, nHeight));
  const std::string bytes = ReadFileBytes(path);
  // 1078 = 14 bytes of file header + 40 of info header + 256 palette entries of 4 bytes. It is
  // asserted because the later checks index by these offsets.
  ASSERT_EQ(bytes.size(), 307200u + 1078u);
  EXPECT_EQ(bytes.substr(0, 2), "BM");
  struct Field {
    size_t nOffset, nSize;
    uint32_t nValue;
    const char *pName;
  };
  const Field fields[] = {
      {2, 4, 308278, "file size"},      {6, 2, 0, "reserved 1"},       {8, 2, 0, "reserved 2"},
      {10, 4, 1078, "pixel offset"},    {14, 4, 40, "header size"},    {18, 4, 640, "width"},
      {22, 4, 480, "height"},           {26, 2, 1, "planes"},          {28, 2, 8, "bits per pixel"},
      {30, 4, 0, "compression"},        {34, 4, 307200, "image size"}, {38, 4, 0, "x pixels per metre"},
      {42, 4, 0, "y pixels per metre"}, {46, 4, 256, "colours used"},  {50, 4, 0, "important colours"},
  };
  for (const Field &field : fields)
    EXPECT_EQ(LittleEndianAt(bytes, field.nOffset, field.nSize), field.nValue) << field.pName;
  // The factor repeats i in all four bytes, the reserved fourth included: entry 128 is 0x80808080.
  for (unsigned int i = 0; i < 256; ++i)
    EXPECT_EQ(LittleEndianAt(bytes, 54 + 4 * i, 4), i * 0x01010101u) << "palette entry " << i;
  // The frame's last row is stored first, its first row last.
  for (unsigned int nStored = 0; nStored < nHeight; ++nStored) {
    const unsigned int nRow = nHeight - 1 - nStored;
    ASSERT_EQ(bytes.compare(1078 + static_cast<size_t>(nStored) * nWidth, nWidth,
                            reinterpret_cast<const char *>(frame.data()) + nRow * nWidth, nWidth),
              0)
        << "stored row " << nStored;
  }
}

// Rows are not padded to four bytes: a 3 x 2 frame has six pixel bytes.
TEST_F(FrameBmpTest, OddWidthRowsAreUnpadded) {
  const unsigned char frame[] = {1, 2, 3, 4, 5, 6};
  const std::string path = m_Dir.File("odd.bmp");
  ASSERT_TRUE(vks::WriteFrameBMP(path, frame, 6, 3, 2));
  const std::string bytes = ReadFileBytes(path);
  // 1078 + 2 * 3; rows padded to four bytes would make it 1086.
  ASSERT_EQ(bytes.size(), 1084u);
  EXPECT_EQ(LittleEndianAt(bytes, 2, 4), 1084u);
  EXPECT_EQ(LittleEndianAt(bytes, 34, 4), 6u);
  EXPECT_EQ(bytes.substr(1078), std::string("\x04\x05\x06\x01\x02\x03", 6));
}

TEST_F(FrameBmpTest, PillowSeesTheFrameUpright) {
  const unsigned int nWidth = 64, nHeight = 48;
  const std::vector<unsigned char> frame = Gradient(nWidth, nHeight);
  const std::string path = m_Dir.File("pillow.bmp");
  ASSERT_TRUE(vks::WriteFrameBMP(path, frame.data(), static_cast<unsigned int>(frame.size()), nWidth, nHeight));
  int nExit = 0;
  const std::string output = RunPython(m_Dir,
                                       "import sys\n"
                                       "from PIL import Image\n"
                                       "im = Image.open(sys.argv[1])\n"
                                       "grey = im.convert('L')\n"
                                       "print(im.mode in ('L', 'P'), im.size[0], im.size[1])\n"
                                       "for y in range(im.size[1]):\n"
                                       "    for x in range(im.size[0]):\n"
                                       "        print(im.getpixel((x, y)), grey.getpixel((x, y)))\n",
                                       path, &nExit);
  // The script prints row by row from the top, the order of frame, with the raw palette index and
  // the grey it maps to.
  ASSERT_EQ(nExit, 0) << output;
  std::istringstream in(output);
  std::string modeOk;
  unsigned int nReadWidth = 0, nReadHeight = 0;
  in >> modeOk >> nReadWidth >> nReadHeight;
  EXPECT_EQ(modeOk, "True");
  ASSERT_EQ(nReadWidth, nWidth);
  ASSERT_EQ(nReadHeight, nHeight);
  size_t nPixels = 0, nMismatches = 0;
  unsigned int nIndex, nGrey;
  while (in >> nIndex >> nGrey && nPixels < frame.size()) {
    // Only the first five mismatches are reported, which is enough to fail the test without
    // flooding the log.
    if ((nIndex != frame[nPixels] || nGrey != frame[nPixels]) && ++nMismatches <= 5)
      ADD_FAILURE() << "pixel (" << nPixels % nWidth << ", " << nPixels / nWidth << "): " << nIndex << "/" << nGrey
                    << " != " << unsigned(frame[nPixels]);
    ++nPixels;
  }
  // Catches output that ended early, which the loop alone would accept.
  EXPECT_EQ(nPixels, frame.size());
}

TEST_F(FrameBmpTest, WrongSizeWritesNothing) {
  struct Case {
    unsigned int nWidth, nHeight, nSize;
  };
  // One byte short, one too many, an empty frame with a size, and 65536 * 65537 = 2^32 + 65536,
  // which leaves 65536 in 32 bits.
  const Case cases[] = {
      {640, 480, 307199},
      {640, 480, 307201},
      {640, 0, 640},
      {65536, 65537, 65536}, // the product only matches when cut to 32 bits
  };
  const std::vector<unsigned char> frame(307201);
  for (const Case &c : cases) {
    const std::string path = m_Dir.File("wrong.bmp");
    EXPECT_FALSE(vks::WriteFrameBMP(path, frame.data(), c.nSize, c.nWidth, c.nHeight))
        << c.nWidth << " x " << c.nHeight << ", " << c.nSize << " bytes";
    EXPECT_FALSE(std::filesystem::exists(path));
  }
}

TEST_F(FrameBmpTest, UncreatableFileFails) {
  const std::vector<unsigned char> frame = Gradient(4, 4);
  // The size fits 4 x 4, so only the directory that does not exist can cause the failure.
  EXPECT_FALSE(vks::WriteFrameBMP(m_Dir.File("missing/frame.bmp"), frame.data(), 16, 4, 4));
}

} // namespace
