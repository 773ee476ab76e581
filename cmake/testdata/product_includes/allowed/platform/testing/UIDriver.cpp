#include "platform/testing/UIDriver.h"
#include <gtest/gtest.h>
