// The Windows platform tests' entry: the helper modes of windows_support.h, or GoogleTest.
#include <gtest/gtest.h>

#include "windows/windows_support.h"

int wmain(int argc, wchar_t** argv) {
  if (auto helper = mavlin::windows_testing::run_helper_mode(argc, argv)) return *helper;
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
