#pragma once
#include "src/shop/testing/ShopTestSupport.h"
