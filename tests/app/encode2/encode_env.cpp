// The one application environment of the output page tests.
#include "encode_fixtures.h"

namespace {

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new enctest::Environment);

} // namespace
