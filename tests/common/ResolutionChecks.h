#pragma once
// What a scanner just connected reports of its resolutions, on either bus:
// the five-entry table and the resolution the connect set.
#include <gtest/gtest.h>

#include "VKS.h"

// Mode 2's 256 points first, mode 4's 1024 third; the connect sets mode 2.
inline void ExpectResolutionsAfterConnect(DeviceHandle h) {
  unsigned int resolutions[5] = {};
  ASSERT_EQ(s_GetResolutions(h, resolutions, 5), 5);
  EXPECT_EQ(resolutions[0], 256u);
  EXPECT_EQ(resolutions[2], 1024u);
  unsigned int nResolution = 0;
  ASSERT_EQ(s_GetResolution(h, &nResolution), 1);
  EXPECT_EQ(nResolution, 256u) << "connect sets the resolution of mode 2";
}
