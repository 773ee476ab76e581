#pragma once
// The stand-ins' tests start from a fresh data folder, preferences file and in-memory credential
// store; the fixture itself is the shared one of platform/testing.
#include "platform/testing/DataFolderTest.h"

namespace rg::kits::testsupport {

// A class rather than an alias, so that fixtures built on it can still name `KitTest::SetUp()`.
class KitTest : public rg::testing::DataFolderTest {};

}  // namespace rg::kits::testsupport
