// What every test file reads; precompiled once per test program.
#pragma once
#include "precompiled.h"

#include <filesystem>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
