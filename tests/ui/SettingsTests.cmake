# Settings store tests. They use the Secret Service, so they must run inside scripts/test-session
# (`make test` does); outside it they fail at once rather than touch the user's keyring.
add_executable(kivo-settings-probe ${CMAKE_CURRENT_LIST_DIR}/settings/SettingsProbe.cpp)
target_link_libraries(kivo-settings-probe PRIVATE kivo_ui)

add_executable(settings_tests
    ${CMAKE_CURRENT_LIST_DIR}/settings/SettingsStoreTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/settings/SecretItems.h
    ${CMAKE_CURRENT_LIST_DIR}/settings/SecretItems.cpp
)
target_link_libraries(settings_tests PRIVATE kivo_ui GTest::gtest_main)
target_compile_definitions(settings_tests PRIVATE
    KIVO_SETTINGS_PROBE="$<TARGET_FILE:kivo-settings-probe>"
    KIVO_TEST_SESSION="${CMAKE_CURRENT_LIST_DIR}/../../scripts/test-session")
add_dependencies(settings_tests kivo-settings-probe)
gtest_discover_tests(settings_tests TEST_PREFIX settings. PROPERTIES LABELS ui TIMEOUT 120
    DISCOVERY_TIMEOUT 60)
