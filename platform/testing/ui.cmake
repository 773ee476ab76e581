# rg_testing_ui: the UI test driver (screens on the manual clock, find, tap, type, scroll, alerts);
# its drags and wheel turns go through the window shell's input path (rg_render).
add_library(rg_testing_ui STATIC ${CMAKE_CURRENT_LIST_DIR}/UIDriver.cpp)
target_link_libraries(rg_testing_ui PUBLIC rg_ui rg_kits_standins rg_render rg_foundation GTest::gtest)
