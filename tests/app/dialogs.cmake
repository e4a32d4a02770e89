# The raw-loader option dialogs; included from this folder's CMakeLists.txt.
vorlane_add_test(tst_rawloaderdialogs SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_rawloaderdialogs.cpp LIBS vorlane_ui)
vorlane_add_test(tst_internetsetdialog SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_internetsetdialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/windowfixture.h LIBS vorlane_ui)
