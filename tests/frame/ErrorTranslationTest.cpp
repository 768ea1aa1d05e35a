/*
 * Pins down the translation of the library's return values into texts, and their mapping to
 * message numbers. The tests call the functions directly, without a device handle. A successful
 * translation returns the text's length including the terminating zero; a failed one returns an
 * error value and leaves the buffer alone. To show what was written, several tests first fill the
 * buffer with 'x' and then look for bytes that changed.
 */
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "VKS.h"
#include "frame/ErrorTranslation.h"

namespace {

struct TextCase {
  int nValue;
  const char *pText;
};

// Texts that are easy to get wrong: trailing blanks, the 0x92 byte, results.
const TextCase kTexts[] = {
    {2, "Function successfully executed, but the image size for the container mode has changed"},
    {1, "Function successfully executed"},
    {0, "This function is not available, possibly using a new DLL or switching to the firewire mode"},
    {-1, "The size of a buffer is to small"},
    {-58, "The operating system don\x92t support the AVI-format, please use windows 2000 or better"},
    {-110, "The count of the requested reflection is bigger than 3"},
    {-202, "No result block could be found in the profile "},
    {-300, "There is no Lumetra connected to the computer ort he driver is not installed correctly."},
    {-451, "The size of the passed buffer is too small for the string"},
    {-1000, "Function could not be executed as the loading of profiles is active"},
    {-1001, "There is no connection to the Lumetra -> call Connect "},
    {-1007, "Function could not be executed as the saving of profiles is active"},
};

TEST(TranslateErrorValue, CopiesTextLetterForLetter) {
  for (const TextCase &c : kTexts) {
    SCOPED_TRACE(c.nValue);
    char buffer[256];
    std::memset(buffer, 'x', sizeof(buffer));
    const int nLength = static_cast<int>(std::strlen(c.pText));
    // For the value 1 the text has 30 characters: the call returns 31, buffer[30] is the zero and
    // buffer[31] still holds the fill.
    EXPECT_EQ(vks::TranslateErrorValue(c.nValue, buffer, sizeof(buffer)), nLength + 1);
    EXPECT_EQ(std::string(buffer), c.pText);
    EXPECT_EQ(buffer[nLength], '\0');
    EXPECT_EQ(buffer[nLength + 1], 'x') << "wrote past the terminating zero";
  }
}

TEST(TranslateErrorValue, AvitextHoldsTheSingleByteApostrophe) {
  char buffer[100];
  // 84 characters and the zero. It has to hold before the next line may read the buffer, which is
  // not initialized.
  ASSERT_EQ(vks::TranslateErrorValue(ERROR_FILE_AVI_UNSUPPORTED, buffer, sizeof(buffer)), 85);
  // The cast is needed where char is signed: the byte would then compare as a negative number and
  // not as 0x92.
  EXPECT_EQ(static_cast<unsigned char>(buffer[24]), 0x92);
}

// Every value with a text, and values in and around the ranges without one.
TEST(TranslateErrorValue, ExactlyTheListedValuesHaveTexts) {
  const int kWithText[] = {2,    1,    0,    -1,   -2,   -50,   -51,   -52,   -53,   -54,   -55,   -56,   -57,  -58,
                           -59,  -60,  -61,  -100, -101, -102,  -103,  -104,  -105,  -106,  -107,  -108,  -110, -150,
                           -151, -152, -153, -154, -155, -156,  -157,  -158,  -159,  -200,  -201,  -202,  -203, -204,
                           -250, -251, -252, -300, -301, -302,  -303,  -304,  -350,  -351,  -352,  -353,  -354, -355,
                           -400, -401, -402, -450, -451, -1000, -1001, -1002, -1003, -1004, -1005, -1006, -1007};
  // Mostly the neighbours of the listed ranges, such as -49 before -50 and -62 after -61, and gaps
  // inside them such as -109. The two ends of int are there as well; the smallest is written as a
  // subtraction because 2147483648 does not fit an int.
  const int kWithoutText[] = {3,
                              -3,
                              -49,
                              -62,
                              -109,
                              -111,
                              -160,
                              -205,
                              -253,
                              -305,
                              -356,
                              -403,
                              -449,
                              -452,
                              -999,
                              -1008,
                              -10000,
                              1000,
                              -2147483647 - 1,
                              2147483647};
  char buffer[256];
  for (int nValue : kWithText) {
    SCOPED_TRACE(nValue);
    // More than 1 means at least one character besides the terminating zero.
    EXPECT_GT(vks::TranslateErrorValue(nValue, buffer, sizeof(buffer)), 1);
  }
  for (int nValue : kWithoutText) {
    SCOPED_TRACE(nValue);
    // Filled anew for each value, as the loop above left a text in the same buffer.
    std::memset(buffer, 'x', sizeof(buffer));
    EXPECT_EQ(vks::TranslateErrorValue(nValue, buffer, sizeof(buffer)), ERROR_TRANSLATE_WRONG_VALUE);
    EXPECT_EQ(buffer[0], 'x');
  }
}

TEST(TranslateErrorValue, SizeChecksLeaveTheBufferUntouched) {
  struct SizeCase {
    int nSize;
    int nExpected;
  };
  // Sizes around the 31 bytes this text needs. A larger buffer still returns 31, the bytes used
  // and not the size given. The -5 must be compared as a signed number; taken as unsigned it would
  // pass for a huge buffer.
  const SizeCase kCases[] = {{31, 31},
                             {32, 31},
                             {30, ERROR_TRANSLATE_STRING_TOO_SMALL},
                             {0, ERROR_TRANSLATE_STRING_TOO_SMALL},
                             {-5, ERROR_TRANSLATE_STRING_TOO_SMALL}};
  for (const SizeCase &c : kCases) {
    SCOPED_TRACE(c.nSize);
    char buffer[64];
    std::memset(buffer, 'x', sizeof(buffer));
    EXPECT_EQ(vks::TranslateErrorValue(GENERAL_FUNCTION_OK, buffer, c.nSize), c.nExpected);
    if (c.nExpected < 0) {
      EXPECT_EQ(buffer[0], 'x');
    }
  }
}

// 1 has a text and 3 has none, yet both give the same error, so the missing buffer is noticed
// first.
TEST(TranslateErrorValue, MissingBufferComesBeforeTheValueCheck) {
  EXPECT_EQ(vks::TranslateErrorValue(1, nullptr, 100), ERROR_GENERAL_POINTER_MISSING);
  EXPECT_EQ(vks::TranslateErrorValue(3, nullptr, 100), ERROR_GENERAL_POINTER_MISSING);
}

// The expected numbers are 1000 minus the value for -1 to -451, 4000 minus the value for -1000 to
// -1007, and 10000 plus the value for 0 to 2. For example, -451 gives 1451 and -1007 gives 5007.
// Values just outside these ranges give 0.
TEST(TranslateErrorValue, MessageNumbersFollowTheThreeRanges) {
  const std::pair<int, unsigned int> kNumbers[] = {{-1, 1001u}, {-451, 1451u}, {-1000, 5000u}, {-1007, 5007u},
                                                   {0, 10000u}, {2, 10002u},   {-452, 0u},     {-999, 0u},
                                                   {-1008, 0u}, {3, 0u}};
  for (const auto &c : kNumbers)
    EXPECT_EQ(vks::MessageNumberOf(c.first), c.second) << c.first;
}

} // namespace
