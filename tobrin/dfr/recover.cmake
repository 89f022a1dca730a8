# The recovery of selected files: its window, list builder and writer, and the
# engine adapter that lets the raw workflow reuse them.
add_library(tobrin_dfr_recover STATIC
  ${CMAKE_CURRENT_LIST_DIR}/recover_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/recover_workers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/recovery_engine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/recovery_run.cpp)
target_include_directories(tobrin_dfr_recover PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(tobrin_dfr_recover PUBLIC tobrin_skin tobrin_shell_widgets volscan tobrin_platform)
set_target_properties(tobrin_dfr_recover PROPERTIES AUTOMOC ON)
tobrin_warnings(tobrin_dfr_recover)

tobrin_add_test(tobrin_dfr_recover_test GUI FIXTURES
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/recover_window_test.cpp
  LIBS tobrin_dfr_recover tobrin_gui_testing tobrin_test_support Qt6::Test)
