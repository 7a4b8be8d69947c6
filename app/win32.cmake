# The 32-bit Windows program on the Win32 window system: Vostrelin.exe, a GUI program with its icon and version block.
enable_language(RC)

# windres would number ICON images itself; the icon's images carry fixed numbers, so the
# resource script for them is written from the .ico file.
set(vostrelin_icon_rc ${CMAKE_CURRENT_BINARY_DIR}/vostrelin_icon.rc)
add_custom_command(
    OUTPUT ${vostrelin_icon_rc}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${PROJECT_SOURCE_DIR}/assets/vostrelin.ico -DOUTPUT=${vostrelin_icon_rc}
            -DGROUP_ID=1 -DFIRST_ID=30001 -P ${PROJECT_SOURCE_DIR}/cmake/ico-to-rc.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/assets/vostrelin.ico ${PROJECT_SOURCE_DIR}/cmake/ico-to-rc.cmake
    COMMENT "Writing the icon resources"
    VERBATIM)

add_executable(Vostrelin WIN32 main_win32.cpp vostrelin.rc ${vostrelin_icon_rc})
target_link_libraries(Vostrelin PRIVATE vostrelin_program vostrelin_assets vostrelin_win32)
target_compile_definitions(Vostrelin PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)

add_subdirectory(${PROJECT_SOURCE_DIR}/bench/win32 ${CMAKE_BINARY_DIR}/bench/win32)
