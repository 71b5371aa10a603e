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
find_package(Threads REQUIRED)
target_link_libraries(modcfg_widgets PUBLIC Qt6::Widgets Qt6::Gui PRIVATE JPEG::JPEG Threads::Threads)
# Where fontconfig finds the fonts (Linux), its start is moved off the main
# thread (FontConfigPreload).
find_package(Fontconfig)
if(Fontconfig_FOUND)
  target_link_libraries(modcfg_widgets PRIVATE Fontconfig::Fontconfig)
  target_compile_definitions(modcfg_widgets PRIVATE MODCFG_HAVE_FONTCONFIG)
endif()
