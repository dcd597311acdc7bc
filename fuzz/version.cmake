add_executable(fuzz_version ${CMAKE_CURRENT_LIST_DIR}/fuzz_version.cpp)
target_compile_options(fuzz_version PRIVATE -fsanitize=fuzzer)
target_link_options(fuzz_version PRIVATE -fsanitize=fuzzer)
target_link_libraries(fuzz_version PRIVATE kivo_core)
