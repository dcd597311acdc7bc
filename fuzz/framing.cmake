add_executable(fuzz_framing ${CMAKE_CURRENT_LIST_DIR}/fuzz_framing.cpp)
target_compile_options(fuzz_framing PRIVATE -fsanitize=fuzzer)
target_link_options(fuzz_framing PRIVATE -fsanitize=fuzzer)
target_link_libraries(fuzz_framing PRIVATE kivo_core)
