# table_fill: the window thread's time to take in and show a big stream list, and idle CPU.
add_executable(table_fill ${CMAKE_CURRENT_LIST_DIR}/table_fill.cpp)
target_link_libraries(table_fill PRIVATE kivo_ui kivo_test_server_lib)
target_compile_definitions(table_fill PRIVATE
    KIVO_TEST_SESSION="${PROJECT_SOURCE_DIR}/scripts/test-session")
