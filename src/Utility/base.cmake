# vt_base: the screen base class, the shared views and pictures, location and reachability.
add_library(vt_base STATIC
  ${CMAKE_CURRENT_LIST_DIR}/VTBaseViewController.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VTEventBanner.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VTLoadingOverlays.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VTProgressOverlayAdditions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VTKeyboardLift.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VTRoundProgressView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VTImageAdditions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VTLocation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VTReachability.cpp)
target_link_libraries(vt_base PUBLIC vt_Utility rg_kits rg_kits_standins rg_ui rg_net rg_foundation)

reelgate_add_tests(base_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/VTBaseViewControllerTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/VTRoundProgressViewTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/VTLocationTest.cpp
  LIBS vt_base vt_content rg_testing_ui rg_testing_net rg_render reelgate_sandbox_testing)
