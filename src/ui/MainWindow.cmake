# The operator's window, its stream table and the application object's window-side share.
target_sources(kivo_ui PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/StreamTable.h
    ${CMAKE_CURRENT_LIST_DIR}/StreamTable.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StreamTableModel.h
    ${CMAKE_CURRENT_LIST_DIR}/StreamTableModel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Application.h
    ${CMAKE_CURRENT_LIST_DIR}/Application.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UnitFormMain.h
    ${CMAKE_CURRENT_LIST_DIR}/UnitFormMain.cpp
)
