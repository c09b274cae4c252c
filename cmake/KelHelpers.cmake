# Helpers shared by every component: one library target per component, one test
# executable per component, one shared precompiled Qt header.

set(KEL_SOURCE_ROOT "${CMAKE_SOURCE_DIR}" CACHE INTERNAL "")
set(KEL_TESTDATA_DIR "${CMAKE_SOURCE_DIR}/../shared/testdata" CACHE PATH
    "Folder of files written by other tools; tests that need it skip where it is absent")

# Qt headers that nearly every translation unit pulls in; precompiling them keeps
# the clean build short.
set(KEL_QT_PCH_HEADERS
    <QtCore/QObject> <QtCore/QString> <QtCore/QVector> <QtCore/QList>
    <QtCore/QByteArray> <QtCore/QVariant> <QtCore/QHash> <QtCore/QMap>
    <QtCore/QDebug> <memory> <vector> <string> <functional> <algorithm>)

# One precompiled header serves every target: compiling it costs as much as a batch of
# sources, and the targets differ only in definitions the header does not look at. GCC takes
# a header only where position-independent code was chosen the same way, so libraries and
# programs each have one.
if(NOT KEL_SANITIZER)
  add_library(kel_pch_for_libraries OBJECT "${CMAKE_CURRENT_LIST_DIR}/pch_host.cpp")
  set_target_properties(kel_pch_for_libraries PROPERTIES POSITION_INDEPENDENT_CODE ON)
  add_library(kel_pch_for_programs OBJECT "${CMAKE_CURRENT_LIST_DIR}/pch_host.cpp")
  set_target_properties(kel_pch_for_programs PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(kel_pch_for_programs PRIVATE ${CMAKE_CXX_COMPILE_OPTIONS_PIE})
  foreach(host kel_pch_for_libraries kel_pch_for_programs)
    target_link_libraries(${host} PRIVATE Qt5::Core)
    target_precompile_headers(${host} PRIVATE ${KEL_QT_PCH_HEADERS})
  endforeach()
endif()

# Attach the shared Qt precompiled header to a target.
function(kel_qt_pch target)
  if(KEL_SANITIZER)
    return()
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    target_precompile_headers(${target} REUSE_FROM kel_pch_for_programs)
  else()
    target_precompile_headers(${target} REUSE_FROM kel_pch_for_libraries)
  endif()
endfunction()

# The test command runs every test in one CTest run at twice the cores' count, so that RUN_SERIAL
# entries run alone. The operator shards mostly wait on timers and emulated devices and run two to a
# core; every other test weighs two processors, so that those keep a core each as they did when the
# shards ran as a second CTest beside them (RUN_SERIAL holds only within one run).
function(kel_weigh_tests)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    get_test_property(${test} LABELS labels)
    get_test_property(${test} PROCESSORS processors)
    if(NOT processors AND NOT "operator" IN_LIST labels)
      set_tests_properties(${test} PROPERTIES PROCESSORS 2)
    endif()
  endforeach()
endfunction()

# Weighs the tests of the current directory once it is read, however they were added.
function(kel_weigh_tests_of_directory)
  get_property(scheduled DIRECTORY PROPERTY KEL_TESTS_WEIGHED)
  if(NOT scheduled)
    set_property(DIRECTORY PROPERTY KEL_TESTS_WEIGHED TRUE)
    cmake_language(DEFER CALL kel_weigh_tests)
  endif()
endfunction()

# One CTest test that runs every case of a GoogleTest executable in one process. A process per
# case paid the start of Qt, of the program under test and of the sanitizers' run-time, and the
# first use of fonts, libraries and caches, once per case: about four times the processor time
# the cases themselves take. A failing run's output names its cases; --gtest_filter picks some.
# TIMEOUT only ends a hang (each case bounds its own waits); COST: larger ones start first.
# SHARDS <n>: n tests instead of one, test i running every n-th case from the i-th on
# (`--shard=i/n`, which the executable's own entry point must read), so that an executable whose
# cases mostly wait runs on every core; each shard's TIMEOUT is its own.
#   kel_add_gtest_run(<executable> [SERIAL] [TIMEOUT <s>] [LABELS <label>] [COST <n>] [SHARDS <n>])
function(kel_add_gtest_run name)
  cmake_parse_arguments(R "SERIAL" "TIMEOUT;LABELS;COST;SHARDS" "" ${ARGN})
  if(NOT R_TIMEOUT)
    set(R_TIMEOUT 1800)
  endif()
  set(tests)
  if(R_SHARDS)
    math(EXPR last "${R_SHARDS} - 1")
    foreach(shard RANGE ${last})
      add_test(NAME ${name}_shard${shard} COMMAND ${name} --shard=${shard}/${R_SHARDS})
      list(APPEND tests ${name}_shard${shard})
    endforeach()
  else()
    add_test(NAME ${name} COMMAND ${name})
    set(tests ${name})
  endif()
  set_tests_properties(${tests} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT ${R_TIMEOUT})
  kel_weigh_tests_of_directory()
  if(R_SERIAL)
    set_tests_properties(${tests} PROPERTIES RUN_SERIAL TRUE)
  endif()
  if(R_LABELS)
    set_tests_properties(${tests} PROPERTIES LABELS "${R_LABELS}")
  endif()
  if(R_COST)
    set_tests_properties(${tests} PROPERTIES COST ${R_COST})
  endif()
endfunction()

# A test on an X display of its own, made the one way every display case makes it
# (testing/display/with_display.py): Xvfb takes a free display number itself, admits only its own
# fresh cookie, accepts a first client before COMMAND starts and is gone when the test is; with
# WINDOW_MANAGER, openbox manages the screen first. Not added where Xvfb is missing.
#   kel_add_display_test(<name> [WINDOW_MANAGER] [SCREEN <WxHxD>] [SERVER_ARGS <arg>...]
#                        COMMAND <program> <arguments>...)
find_program(KEL_XVFB_PROGRAM Xvfb)
find_program(KEL_DISPLAY_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
function(kel_add_display_test name)
  cmake_parse_arguments(D "WINDOW_MANAGER" "SCREEN" "SERVER_ARGS;COMMAND" ${ARGN})
  if(NOT KEL_XVFB_PROGRAM OR NOT KEL_DISPLAY_PYTHON)
    return()
  endif()
  set(wrapper "${KEL_DISPLAY_PYTHON}" "${KEL_SOURCE_ROOT}/testing/display/with_display.py")
  if(D_SCREEN)
    list(APPEND wrapper --screen ${D_SCREEN})
  endif()
  foreach(argument IN LISTS D_SERVER_ARGS)
    list(APPEND wrapper "--server-arg=${argument}")
  endforeach()
  if(D_WINDOW_MANAGER)
    list(APPEND wrapper --window-manager)
  endif()
  add_test(NAME ${name} COMMAND ${wrapper} -- ${D_COMMAND})
  kel_weigh_tests_of_directory()
endfunction()

# kel_add_test(<name> SOURCES ... LIBS ... [GUI] [OWN_MAIN] [TSAN] [ASAN] [SERIAL] [LABELS <one label>]
#              [TIMEOUT <s>] [COST <n>] [SHARDS <n>])
# One GoogleTest executable, run as one CTest test (kel_add_gtest_run). GUI tests run on
# Qt's offscreen platform. TSAN / ASAN mark the executable for the ThreadSanitizer /
# Address- and UndefinedBehaviorSanitizer stage of scripts/test (a sanitizer build holds only those). SERIAL
# runs its tests alone (tests that take what the whole machine shares, such as the protocol ports
# outside a namespace; a namespace of a test's own needs no such care). OWN_MAIN: the sources
# bring their own entry point (a test program whose application object is the program's own).
function(kel_add_test name)
  if(NOT KEL_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "GUI;TSAN;ASAN;NO_PCH;SERIAL;OWN_MAIN" "TIMEOUT;COST;SHARDS" "SOURCES;LIBS;LABELS" ${ARGN})
  if("thread" IN_LIST KEL_SANITIZER_LIST AND NOT T_TSAN)
    return()
  endif()
  if("address" IN_LIST KEL_SANITIZER_LIST AND NOT T_ASAN)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  if(T_OWN_MAIN)
    set(test_main "")
  elseif(T_GUI)
    set(test_main kel_gui_test_main)
  else()
    set(test_main kel_test_main)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} ${test_main} GTest::gtest GTest::gmock Qt5::Core Qt5::Test)
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/testing")
  # Test code is built to compile quickly, not to run fast: -Og compiles in about two thirds
  # of the time of -O2, keeps the shared precompiled header usable (it still optimises), and
  # the code under test keeps the optimisation it ships with.
  target_compile_options(${name} PRIVATE -Og)
  target_compile_definitions(${name} PRIVATE
      KEL_TESTDATA_DIR="${KEL_TESTDATA_DIR}"
      KEL_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
  if(NOT T_NO_PCH)
    kel_qt_pch(${name})
  endif()
  if(T_TSAN AND TARGET tsan_tests)
    add_dependencies(tsan_tests ${name})
  endif()
  if(T_ASAN AND TARGET asan_tests)
    add_dependencies(asan_tests ${name})
  endif()
  list(LENGTH T_LABELS label_count)
  if(label_count GREATER 1)
    message(FATAL_ERROR "kel_add_test(${name}): give at most one label")
  endif()
  set(run_options)
  if(T_SERIAL)
    list(APPEND run_options SERIAL)
  endif()
  foreach(option TIMEOUT LABELS COST SHARDS)
    if(T_${option})
      list(APPEND run_options ${option} ${T_${option}})
    endif()
  endforeach()
  kel_add_gtest_run(${name} ${run_options})
endfunction()

# Benchmark executables live under bench/ and are built, never run by CI: the target
# kel_benchmarks builds them all (scripts/build builds it after "all").
# OWN_MAIN: the sources bring their own entry point (an application object for the whole run).
function(kel_add_benchmark name)
  cmake_parse_arguments(B "OWN_MAIN" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} EXCLUDE_FROM_ALL ${B_SOURCES})
  add_dependencies(kel_benchmarks ${name})
  if(B_OWN_MAIN)
    target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
  else()
    target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
  endif()
endfunction()

# AUTOMOC gives every target a moc scan at build time and a unit of moc output to compile, even
# when nothing in it is for moc; most targets have nothing. Called once at the end of the
# configuration: a target keeps AUTOMOC only where one of its sources, or a header beside a
# source with the same base name (the headers AUTOMOC looks at), declares a meta-object.
function(kel_automoc_where_needed directory)
  get_property(targets DIRECTORY "${directory}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(automoc ${target} AUTOMOC)
    get_target_property(type ${target} TYPE)
    if(NOT automoc OR type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    set(needed FALSE)
    foreach(source IN LISTS sources)
      if(source MATCHES "^\\$<")
        set(needed TRUE) # known only at generation: keep what AUTOMOC would do
        break()
      endif()
      get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${source_dir}")
      get_filename_component(folder "${path}" DIRECTORY)
      get_filename_component(base "${path}" NAME_WLE)
      foreach(candidate "${path}" "${folder}/${base}.h" "${folder}/${base}_p.h" "${folder}/${base}.hpp")
        if(EXISTS "${candidate}" AND NOT IS_DIRECTORY "${candidate}")
          file(STRINGS "${candidate}" declarations REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE" LIMIT_COUNT 1)
          if(declarations)
            set(needed TRUE)
            break()
          endif()
        endif()
      endforeach()
      if(needed)
        break()
      endif()
    endforeach()
    if(NOT needed)
      set_target_properties(${target} PROPERTIES AUTOMOC OFF)
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY "${directory}" PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    kel_automoc_where_needed("${subdirectory}")
  endforeach()
endfunction()
