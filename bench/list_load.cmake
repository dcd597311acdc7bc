add_executable(list_load ${CMAKE_CURRENT_LIST_DIR}/list_load.cpp)
target_link_libraries(list_load PRIVATE kivo_core)
