# The Linux program on the Qt window system: build/dev/app/vostrelin, which ./run starts.
add_executable(vostrelin main_qt.cpp)
target_link_libraries(vostrelin PRIVATE vostrelin_program vostrelin_assets vostrelin_qt)
