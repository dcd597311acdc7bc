# The About dialog and the hyperlink label join kivo_ui.
target_sources(kivo_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/URLLabel.h ${CMAKE_CURRENT_LIST_DIR}/URLLabel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UnitFormAbout.h ${CMAKE_CURRENT_LIST_DIR}/UnitFormAbout.cpp)
