#pragma once
#include "platform/testing/UIDriver.h"
#include "sandbox/Store.h"
