/*
 * Wires one scanner together: driver and stream model work on the same registers, built before
 * both.
 */
#include "SimScanner.h"

#include <utility>

namespace vkssim {

CSimScanner::CSimScanner(const SScannerSettings &settings, CBusResources &resources, std::function<void()> leaveBus)
    : m_Settings(settings), m_Registers(settings), m_Driver(m_Registers, resources, settings.MaxSpeed),
      m_Stream(m_Registers, std::move(leaveBus)) {}

} // namespace vkssim
