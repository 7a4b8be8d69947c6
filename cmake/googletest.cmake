# GoogleTest for the cross build: no installed package serves a Windows target, so it is built
# from the sources Debian ships, with the GTest:: targets find_package would give.
set(VOSTRELIN_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for the cross build")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${VOSTRELIN_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
foreach(target gtest gtest_main gmock gmock_main)
    if(TARGET ${target})
        # Its own code is not ours to keep free of warnings.
        target_compile_options(${target} PRIVATE -w)
        if(NOT TARGET GTest::${target})
            add_library(GTest::${target} ALIAS ${target})
        endif()
    endif()
endforeach()

# Test programs run under Wine in the build's own prefix. It is created once, before the first
# test program is linked, because GoogleTest lists a program's tests by running it right after
# the link, with only a few seconds to spare.
if(CMAKE_CROSSCOMPILING_EMULATOR)
    set(wine_prefix_ready ${CMAKE_BINARY_DIR}/wineprefix/.vostrelin-ready)
    add_custom_command(
        OUTPUT ${wine_prefix_ready}
        COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} --init
        WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
        COMMENT "Creating the Wine prefix for the tests"
        VERBATIM)
    add_custom_target(wine_prefix DEPENDS ${wine_prefix_ready})
    add_dependencies(gtest wine_prefix)

    # ctest lists the tests of each program when it starts; Wine's session is started first,
    # so that no listing spends its few seconds on that.
    file(WRITE ${CMAKE_BINARY_DIR}/wine-warm.cmake
         "execute_process(COMMAND \"${CMAKE_CROSSCOMPILING_EMULATOR}\" --warm WORKING_DIRECTORY \"${CMAKE_BINARY_DIR}\")\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_BINARY_DIR}/wine-warm.cmake)
endif()
