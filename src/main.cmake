# The executable: the platform's process around the application.
if(TARGET rg_render)
  add_executable(reelgate ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
  target_link_libraries(reelgate PRIVATE rg_render)
endif()
