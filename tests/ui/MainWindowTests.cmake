# The stream table's rules (Qt-free), its model, and the window against a real server.
set(_window ${CMAKE_CURRENT_LIST_DIR}/window)

add_executable(stream_table_tests ${_window}/StreamTableTests.cpp)
target_link_libraries(stream_table_tests PRIVATE kivo_ui GTest::gtest_main)
gtest_discover_tests(stream_table_tests PROPERTIES LABELS ui TIMEOUT 60 DISCOVERY_TIMEOUT 60)

add_executable(stream_table_model_tests ${_window}/StreamTableModelTests.cpp)
target_link_libraries(stream_table_model_tests PRIVATE kivo_ui Qt6::Test)
add_test(NAME ui.StreamTableModel COMMAND stream_table_model_tests)
set_tests_properties(ui.StreamTableModel PROPERTIES LABELS ui TIMEOUT 60
    ENVIRONMENT QT_QPA_PLATFORM=offscreen)

# One process per case: each gets its own settings folder and runs beside the others.
add_executable(form_main_tests ${_window}/FormMainTests.cpp)
target_link_libraries(form_main_tests PRIVATE kivo_ui kivo_test_support Qt6::Test)
foreach(_case
    designAndStateBeforeTheFirstConnect
    connectShowsTheLogAndTheRows
    availableEntryFollowsTheCellAndSendsTheRowsExactBytes
    toolbarFollowsTheThreadWithoutInput
    invalidPasswordThenConnectAgain
    secondConnectEndsTheWaitingThreadFirst
    disconnectEndsTheThreadAndEmptiesTheTable
    closingWhileConnectedEndsTheThreadFirst
    fileExitByAccessKeysEndsTheThreadAndClosesTheWindow
    settingsFillTheEditsAndAreStoredAtEveryConnect
    settingsErrorsGoToTheErrorBox)
  add_test(NAME ui.FormMain.${_case} COMMAND form_main_tests ${_case})
  set_tests_properties(ui.FormMain.${_case} PROPERTIES LABELS ui TIMEOUT 120
      ENVIRONMENT QT_QPA_PLATFORM=offscreen)
endforeach()
