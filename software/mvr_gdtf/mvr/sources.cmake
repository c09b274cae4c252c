list(APPEND MVR_GDTF_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/mvr_scene_file.cpp
    ${CMAKE_CURRENT_LIST_DIR}/scene_objects.cpp
)

list(APPEND MVR_GDTF_TEST_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/../tests/mvr_exchange_tests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../tests/mvr_scene_description_tests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../tests/mvr_scene_model_tests.cpp
)
