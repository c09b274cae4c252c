list(APPEND MVR_GDTF_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/gdtf_dmx_impl.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gdtf_element_impl.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gdtf_fixture_impl.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gdtf_geometry_impl.cpp
    ${CMAKE_CURRENT_LIST_DIR}/interface_registry.cpp
    ${CMAKE_CURRENT_LIST_DIR}/media_ressource_vector_impl.cpp
    ${CMAKE_CURRENT_LIST_DIR}/platform/file_replacement.cpp
    ${CMAKE_CURRENT_LIST_DIR}/scene_aux_impl.cpp
    ${CMAKE_CURRENT_LIST_DIR}/scene_obj_impl.cpp
    ${CMAKE_CURRENT_LIST_DIR}/utility_impl.cpp
)

list(APPEND MVR_GDTF_TEST_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/../tests/iface_factory_tests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../tests/iface_elements_tests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../tests/iface_files_tests.cpp
)
