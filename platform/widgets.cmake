# Stand-ins for the window toolkit's behaviour that the main window relies on.
add_library(modcfg_widgets STATIC
  ${CMAKE_CURRENT_LIST_DIR}/FreqEdit.h ${CMAKE_CURRENT_LIST_DIR}/FreqEdit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EditCombo.h ${CMAKE_CURRENT_LIST_DIR}/EditCombo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ErrorReport.h ${CMAKE_CURRENT_LIST_DIR}/ErrorReport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Jpeg.h ${CMAKE_CURRENT_LIST_DIR}/Jpeg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Shell.h ${CMAKE_CURRENT_LIST_DIR}/Shell.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Fonts.h ${CMAKE_CURRENT_LIST_DIR}/Fonts.cpp
)
target_include_directories(modcfg_widgets PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(modcfg_widgets PUBLIC Qt6::Widgets Qt6::Gui PRIVATE JPEG::JPEG)
