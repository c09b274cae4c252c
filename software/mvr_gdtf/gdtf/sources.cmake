list(APPEND MVR_GDTF_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/gdtf_attribute_definitions.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gdtf_dmx.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gdtf_dmx_queries.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gdtf_fixture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gdtf_geometry.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gdtf_macros.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gdtf_model3d.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gdtf_object.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gdtf_physical.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gdtf_protocols.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gdtf_resolve.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gdtf_support.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gdtf_wheels.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gdtf_xml.cpp
)
list(APPEND MVR_GDTF_TEST_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/../tests/gdtf_archive_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../tests/gdtf_defensive_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../tests/gdtf_elements_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../tests/gdtf_real_files_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../tests/gdtf_resolution_test.cpp
)
