#include <gtest/gtest.h>
#include "sandbox/Store.h"
#include "src/shop/Shop.h"
#include "src/shop/testing/ShopTestSupport.h"
