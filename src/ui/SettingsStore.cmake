# The settings store: an INI file through QSettings plus the Secret Service for the password.
target_sources(kivo_ui PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/SettingsBackend.h
    ${CMAKE_CURRENT_LIST_DIR}/SettingsStore.h ${CMAKE_CURRENT_LIST_DIR}/SettingsStore.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SettingsIniFile.h ${CMAKE_CURRENT_LIST_DIR}/SettingsIniFile.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SecretStore.h ${CMAKE_CURRENT_LIST_DIR}/SecretStore.cpp
)
