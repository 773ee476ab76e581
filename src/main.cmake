# The executable: the platform's process around the application.
add_executable(reelgate ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(reelgate PRIVATE rg_render vt_app)
# The C++ runtime is linked in: no library loaded at start needs it, and the loader's look-ups for
# it cost every start a millisecond or two. (A library opened later that needs it loads its own.)
target_link_options(reelgate PRIVATE -static-libstdc++ -static-libgcc)
# The functions a start runs are laid side by side. The kernel maps a program's code in blocks of
# 64 KiB around each page first touched: scattered among the code of every screen, the start's
# few thousand functions made most of the program's code resident. scripts/startup-order writes
# the list from profiled starts; a function missing from it (new since) is only laid elsewhere.
if(NOT REELGATE_SANITIZE AND LLD_PROGRAM)
  set(startup_order ${CMAKE_CURRENT_LIST_DIR}/startup-order.txt)
  target_link_options(reelgate PRIVATE -fuse-ld=lld "LINKER:--symbol-ordering-file=${startup_order}"
                      "LINKER:--no-warn-symbol-ordering")
  set_property(TARGET reelgate APPEND PROPERTY LINK_DEPENDS ${startup_order})
  # The loader reads every relocation of a position-independent program at start, and the
  # program has tens of thousands, one per pointer in its tables: packed, they take 5 KiB rather
  # than 760. The C library takes packed ones only from a program that says it needs them, which
  # lld says from version 15 on (lld-16's own folder goes first in the linker's search).
  find_program(LLD_PACKING_PROGRAM ld.lld-16)
  if(LLD_PACKING_PROGRAM)
    get_filename_component(lld_packing_path ${LLD_PACKING_PROGRAM} REALPATH)
    get_filename_component(lld_packing_dir ${lld_packing_path} DIRECTORY)
    target_link_options(reelgate PRIVATE -B${lld_packing_dir}/ "LINKER:-z,pack-relative-relocs")
  endif()
endif()
# The same process around the drawing demonstration, for the window shell's test.
add_executable(reelgate-demo ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_compile_definitions(reelgate-demo PRIVATE REELGATE_DEMO=1)
target_link_libraries(reelgate-demo PRIVATE rg_render)

# The window shell under Xvfb: a click reaches a button and the snapshot equals the headless one.
if(REELGATE_TESTS)
  add_test(NAME render.WindowShellClick
           COMMAND ${CMAKE_SOURCE_DIR}/platform/render/tests/window_click_test.sh $<TARGET_FILE:reelgate-demo>)
  set_tests_properties(render.WindowShellClick PROPERTIES
    SKIP_RETURN_CODE 77 TIMEOUT 240
    ENVIRONMENT "TZ=Asia/Shanghai;REELGATE_RESOURCES=${CMAKE_SOURCE_DIR}/resources;LSAN_OPTIONS=${REELGATE_LSAN_OPTIONS}")
endif()

# `make run` without a display: the headless walk-throughs against the sandbox (every section, a
# purchase paid in cash, a card top-up through the wallet, an operator magazine).
if(REELGATE_TESTS)
  add_test(NAME app.HeadlessWalkthrough
           COMMAND ${CMAKE_SOURCE_DIR}/platform/render/tests/walkthrough_test.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(app.HeadlessWalkthrough PROPERTIES
    TIMEOUT 300
    ENVIRONMENT "TZ=Asia/Shanghai;LSAN_OPTIONS=${REELGATE_LSAN_OPTIONS}")

  # `make run` on a port another sandbox holds stops before the application starts.
  add_test(NAME app.RunStopsOnAPortInUse
           COMMAND ${CMAKE_SOURCE_DIR}/platform/render/tests/run_port_in_use_test.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(app.RunStopsOnAPortInUse PROPERTIES
    TIMEOUT 300
    ENVIRONMENT "TZ=Asia/Shanghai;LSAN_OPTIONS=${REELGATE_LSAN_OPTIONS}")

  # The purchase journey in the window under Xvfb, clicked and typed with X events; its snapshots
  # equal the same journey's headless ones (skipped where Xvfb or xdotool is missing).
  add_test(NAME app.WindowPurchaseJourney
           COMMAND ${CMAKE_SOURCE_DIR}/platform/render/tests/window_journey_test.sh
                   $<TARGET_FILE:reelgate> ${CMAKE_BINARY_DIR}/sandbox/reelgate-sandbox)
  set_tests_properties(app.WindowPurchaseJourney PROPERTIES
    SKIP_RETURN_CODE 77 TIMEOUT 300
    ENVIRONMENT "TZ=Asia/Shanghai;LSAN_OPTIONS=${REELGATE_LSAN_OPTIONS}")
endif()
