# The raw-loader option dialogs; included from this folder's CMakeLists.txt.
target_sources(vorlane_ui PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/rawloaderoutcome.h
    ${CMAKE_CURRENT_LIST_DIR}/rawloaderpathdialog.cpp ${CMAKE_CURRENT_LIST_DIR}/rawloaderpathdialog.h
    ${CMAKE_CURRENT_LIST_DIR}/rawloaderoptionsdialog.cpp ${CMAKE_CURRENT_LIST_DIR}/rawloaderoptionsdialog.h
    ${CMAKE_CURRENT_LIST_DIR}/rawfileextsdialog.cpp ${CMAKE_CURRENT_LIST_DIR}/rawfileextsdialog.h
    ${CMAKE_CURRENT_LIST_DIR}/internetsetdialog.cpp ${CMAKE_CURRENT_LIST_DIR}/internetsetdialog.h
)
