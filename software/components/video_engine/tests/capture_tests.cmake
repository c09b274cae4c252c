# Tests of the video sources, and the stand-in libraries they load in place of the
# media server's capture library and the NDI runtime (neither exists on these machines).
if(NOT TARGET video_engine_tests)
  return()
endif()

set(stand_in_root "${CMAKE_CURRENT_BINARY_DIR}/stand_ins")
# Laid out as the installed folders the program searches.
set(rudar_stand_in_dir "${stand_in_root}/tessella/software/components/rudar_capture/bin")
set(ndi_stand_in_dir "${stand_in_root}/ndi")
set(ndi_without_entry_dir "${stand_in_root}/ndi_without_entry")

add_library(rudar_capture_stand_in SHARED stand_ins/rudar_capture_stand_in.cpp)
set_target_properties(rudar_capture_stand_in PROPERTIES
    OUTPUT_NAME rudar_capture LIBRARY_OUTPUT_DIRECTORY "${rudar_stand_in_dir}" AUTOMOC OFF)
add_library(ndi_runtime_stand_in SHARED stand_ins/ndi_runtime_stand_in.cpp)
set_target_properties(ndi_runtime_stand_in PROPERTIES
    OUTPUT_NAME ndi SUFFIX ".so.5" LIBRARY_OUTPUT_DIRECTORY "${ndi_stand_in_dir}" AUTOMOC OFF)
add_library(ndi_runtime_without_entry SHARED stand_ins/ndi_runtime_without_entry.cpp)
set_target_properties(ndi_runtime_without_entry PROPERTIES
    OUTPUT_NAME ndi SUFFIX ".so.5" LIBRARY_OUTPUT_DIRECTORY "${ndi_without_entry_dir}" AUTOMOC OFF)

target_sources(video_engine_tests PRIVATE
    capture_device_test.cpp
    capture_resolutions_test.cpp
    k2_test.cpp
    media_server_test.cpp
    ndi_capture_device_test.cpp
    ndi_discovery_test.cpp
    frame_pacer_test.cpp
    rudar_capture_device_test.cpp
    screen_capture_device_test.cpp
    video_source_test_support.cpp)
target_link_libraries(video_engine_tests PRIVATE kel_test_network kel_show_test_support ${CMAKE_DL_LIBS})
add_dependencies(video_engine_tests rudar_capture_stand_in ndi_runtime_stand_in ndi_runtime_without_entry)
target_compile_definitions(video_engine_tests PRIVATE
    KEL_RUDAR_STAND_IN_ROOT="${stand_in_root}/tessella"
    KEL_NDI_STAND_IN_DIR="${ndi_stand_in_dir}"
    KEL_NDI_WITHOUT_ENTRY_DIR="${ndi_without_entry_dir}")

# The screen device against a real X server.
if(KEL_XVFB_PROGRAM AND NOT KEL_SANITIZER)
  kel_add_display_test(video_engine_screen_capture_xvfb SCREEN 1280x1024x24
      COMMAND env QT_QPA_PLATFORM=xcb KEL_EXPECT_X_SHARED_MEMORY=1 $<TARGET_FILE:video_engine_tests>
          --gtest_filter=ScreenCaptureDeviceTest.*)
  set_tests_properties(video_engine_screen_capture_xvfb PROPERTIES TIMEOUT 120 RUN_SERIAL TRUE)
  # A server without the shared-memory extension, as a remote display is: Qt's grab serves.
  kel_add_display_test(video_engine_screen_capture_xvfb_no_shm SCREEN 1280x1024x24 SERVER_ARGS -extension MIT-SHM
      COMMAND env QT_QPA_PLATFORM=xcb KEL_EXPECT_X_SHARED_MEMORY=0 $<TARGET_FILE:video_engine_tests>
          --gtest_filter=ScreenCaptureDeviceTest.*)
  set_tests_properties(video_engine_screen_capture_xvfb_no_shm PROPERTIES TIMEOUT 120 RUN_SERIAL TRUE)
  # A scaled screen: the capture region stays in the screen's own pixels.
  kel_add_display_test(video_engine_screen_capture_xvfb_scaled SCREEN 1280x1024x24
      COMMAND env QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=1.5 $<TARGET_FILE:video_engine_tests>
          --gtest_filter=ScreenCaptureDeviceTest.CapturesTheRegionOfTheScreen:ScreenCaptureDeviceTest.SharedMemoryAndQtGrabsGiveTheSamePixels)
  set_tests_properties(video_engine_screen_capture_xvfb_scaled PROPERTIES TIMEOUT 120 RUN_SERIAL TRUE)
endif()
