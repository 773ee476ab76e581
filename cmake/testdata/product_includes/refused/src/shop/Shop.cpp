#include "src/shop/Shop.h"
#include "sandbox/Store.h"
