list(APPEND MVR_GDTF_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/check_output.cpp
    ${CMAKE_CURRENT_LIST_DIR}/core_interfaces.cpp
    ${CMAKE_CURRENT_LIST_DIR}/enum_conversions.cpp
    ${CMAKE_CURRENT_LIST_DIR}/file_identifier_impl.cpp
    ${CMAKE_CURRENT_LIST_DIR}/matrix_conversions.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mvr_string.cpp
    ${CMAKE_CURRENT_LIST_DIR}/node_helpers.cpp
    ${CMAKE_CURRENT_LIST_DIR}/parsing_error.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ref_counted.cpp
    ${CMAKE_CURRENT_LIST_DIR}/value_conversions.cpp
    ${CMAKE_CURRENT_LIST_DIR}/xml_file_impl.cpp
    ${CMAKE_CURRENT_LIST_DIR}/zip_file.cpp
)

list(APPEND MVR_GDTF_TEST_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/../tests/file_identifier_tests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../tests/mvr_string_tests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../tests/node_helper_tests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../tests/private_data_home.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../tests/value_conversion_tests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../tests/xml_layer_tests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../tests/zip_container_tests.cpp
)
