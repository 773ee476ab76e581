// Screens of concessions.
#include <gtest/gtest.h>
