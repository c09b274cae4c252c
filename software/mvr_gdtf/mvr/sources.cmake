list(APPEND MVR_GDTF_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/mvr_scene_file.cpp
    ${CMAKE_CURRENT_LIST_DIR}/scene_objects.cpp
)
