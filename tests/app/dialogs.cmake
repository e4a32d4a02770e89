# The raw-loader option dialogs; included from this folder's CMakeLists.txt.
vorlane_add_test(tst_rawloaderdialogs SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_rawloaderdialogs.cpp LIBS vorlane_ui)
