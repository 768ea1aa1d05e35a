#pragma once
// The register space of one simulated scanner as the scanner itself keeps
// it: configuration ROM, IIDC command registers, feature inquiry and control
// registers, format-7 blocks of the video modes 0 to 7 (with the size
// registers at 0xF0E00000 + 0x100 * n), post-processing parameters.
// Addresses are the low 32 bits of the 48-bit register address. Thread-safe.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "ScannerSettings.h"

namespace vkssim {

constexpr uint32_t REG_INITIALIZE = 0xF0F00000u;
constexpr uint32_t REG_FEATURE_HI = 0xF0F00404u;
constexpr uint32_t REG_FEATURE_LO = 0xF0F00408u;
constexpr uint32_t REG_VIDEO_MODE = 0xF0F00604u;
constexpr uint32_t REG_ISO_CHANNEL = 0xF0F0060Cu;
constexpr uint32_t REG_ISO_ENABLE = 0xF0F00614u;
constexpr uint32_t REG_SHOTS = 0xF0F0061Cu;
constexpr uint32_t REG_FEATURE_CONTROL = 0xF0F00800u;
constexpr uint32_t REG_CMM_TRIGGER = 0xF0F00888u;
constexpr uint32_t REG_MODE_SIZES = 0xF0E00000u;
constexpr uint32_t REG_POST_PROCESSING = 0xF0B00000u;
constexpr uint32_t POST_PROCESSING_WORDS = 64;
constexpr int VIDEO_MODES = 8;

// What the streaming side needs of the registers, read in one go.
struct SStreamState {
  bool bStreaming;          // stream on (0xF0F00614 bit 31)
  int nMode;                // current video mode
  uint32_t nPosition;       // image position of the mode: hi, lo
  uint32_t nSize;           // image size of the mode: hi width, lo height
  uint32_t nMaxSize;        // maximum image size of the mode
  uint32_t nBytesPerPacket; // of the mode
  uint32_t nShutter;        // shutter time, 10 us units
  uint32_t nIdle;           // idle time, 10 us units
  uint32_t nRearrangement;  // rearrangement register
  uint32_t nChannel;        // channel and speed register
};

class CScannerRegisters {
public:
  explicit CScannerRegisters(const SScannerSettings &settings);

  // 0 on success, or the error the device answers with: SIM_ERROR_INVALID_ADDRESS
  // where no register is, SIM_ERROR_ACCESS_DENIED for a write to a read-only
  // register, SIM_ERROR_INVALID_DATA for a value the scanner refuses.
  uint32_t Read(uint32_t nAddress, uint32_t *pValue);
  uint32_t Write(uint32_t nAddress, uint32_t nValue);

  // Test doors: a register that reads nValue whatever the model holds; a
  // register whose every access fails with nError. Clear removes both.
  void OverrideRegister(uint32_t nAddress, uint32_t nValue);
  void FailRegister(uint32_t nAddress, uint32_t nError);
  void ClearRegisterFaults();

  // The unit the ROM's unit directory names.
  uint32_t UnitSpecification();
  uint32_t UnitVersion();

  SStreamState StreamState();
  // Takes one of the shots requested through the one- and multi-shot
  // register; false when none is pending.
  bool TakeShot();
  uint32_t PendingShots();

  // Power-on state of every writable register.
  void Reset();

  // Called with the CMM trigger register's new value whenever it is written
  // or reset, while the registers are locked (so in the order of the
  // writes); it must not call back into the registers. Empty: nobody.
  void SetCmmTriggerObserver(std::function<void(uint32_t)> observer);

private:
  struct SModeBlock {
    uint32_t nMaxSize;  // hi width, lo height
    uint32_t nUnitSize; // hi width unit, lo height unit
    uint32_t nPosition; // hi, lo
    uint32_t nSize;     // hi width, lo height
    uint32_t nBytesPerPacket;
  };

  uint32_t ReadModel(uint32_t nAddress, uint32_t *pValue);
  uint32_t WriteModel(uint32_t nAddress, uint32_t nValue);
  uint32_t ReadCommand(uint32_t nOffset, uint32_t *pValue);
  uint32_t WriteCommand(uint32_t nOffset, uint32_t nValue);
  uint32_t ReadBlock(int nMode, uint32_t nOffset, uint32_t *pValue);
  uint32_t WriteBlock(int nMode, uint32_t nOffset, uint32_t nValue);
  bool FeaturePresent(uint32_t nIndex) const;
  bool Streaming() const { return (m_IsoEnable & 0x80000000u) != 0; }
  uint32_t MaxBytesPerPacket() const;
  uint32_t TotalBytes(int nMode) const;

  std::mutex m_Mutex;
  const SScannerSettings m_Settings;
  const std::vector<uint32_t> m_Rom;
  std::map<uint32_t, uint32_t> m_Overrides;
  std::map<uint32_t, uint32_t> m_Failures;

  uint32_t m_FeatureInquiry[64] = {};
  uint32_t m_FeatureControl[64] = {};
  SModeBlock m_Modes[VIDEO_MODES] = {};
  uint32_t m_VideoMode = 0;
  uint32_t m_IsoChannel = 0;
  uint32_t m_Power = 0;
  uint32_t m_IsoEnable = 0;
  uint32_t m_Shots = 0;
  uint32_t m_PendingShots = 0;
  uint32_t m_PostProcessing[POST_PROCESSING_WORDS] = {};
  std::function<void(uint32_t)> m_CmmTriggerObserver;
};

} // namespace vkssim
