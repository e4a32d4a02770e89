# Project-wide compile settings, applied through an interface target so that
# third-party code is not affected.
add_library(vorlane_settings INTERFACE)
target_compile_options(vorlane_settings INTERFACE -Wall -Wextra)
target_compile_definitions(vorlane_settings INTERFACE QT_NO_FOREACH QT_NO_URL_CAST_FROM_STRING)

if(VORLANE_SANITIZE)
    string(REPLACE "," ";" _vorlane_sanitizers "${VORLANE_SANITIZE}")
    foreach(_san IN LISTS _vorlane_sanitizers)
        add_compile_options(-fsanitize=${_san})
        add_link_options(-fsanitize=${_san})
    endforeach()
    add_compile_options(-fno-omit-frame-pointer -fno-sanitize-recover=undefined)
endif()

# Sources include each other by module path: #include "imaging/imagev2.h".
target_include_directories(vorlane_settings INTERFACE ${PROJECT_SOURCE_DIR}/src)
