#include "config/build_settings.h"

#include <gtest/gtest.h>

#include "support/test_certificates.h"

namespace mavlin::config {
namespace {

// The test program is built with the shipped values, no endpoint (so that no test reaches the
// update service) and the build tree's test root as the extra root
// (mavlin_test_build_settings in CMakeLists.txt): the generated record carries them byte for byte.
TEST(BuildSettings, CarryTheShippedValuesNoEndpointAndTheExtraRoot) {
  const BuildSettings& settings = build_settings();

  EXPECT_EQ(settings.version, "0.1.0");
  EXPECT_TRUE(settings.endpoints.empty());
  EXPECT_EQ(settings.update_pubkey,
            "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IDYxNDEzQTVCMjQyMTQzQzIKUldUQ1F5RWtXenBCWVlHY3dW"
            "aVFIdGFwR0dUN3lpeEVodlRrZ3Z3SFEvZ1NtNVpaZ1JreHE3R2UK");
  EXPECT_EQ(settings.extra_roots_pem, testing::test_build_authority().pem);
}

}  // namespace
}  // namespace mavlin::config
