# Video sources of the engine: capture devices (capture/), NDI discovery (ndi/), media-server
# announcements (media_server/), K2 motion-control input (k2/) and the libraries loaded at
# run time plus the display settings (platform/).
target_sources(video_engine PRIVATE
    capture/area_checks.cpp
    capture/capture_device.cpp
    capture/capture_events.cpp
    capture/capture_limits.cpp
    capture/capture_resolutions.cpp
    capture/create_capture_devices.cpp
    capture/frame_buffer.cpp
    capture/frame_pacer.cpp
    capture/gui_screen_grab.cpp
    capture/ndi_capture_device.cpp
    capture/rudar_capture_device.cpp
    capture/screen_capture_device.cpp
    capture/setup_capture_device.cpp
    k2/k2_control_protocol_handler.cpp
    k2/k2_datagram.cpp
    media_server/announcement.cpp
    media_server/rudar_catcher.cpp
    ndi/ndi_source.cpp
    ndi/ndi_source_discoverer.cpp
    ndi/ndi_receiver.h
    platform/display_refresh_rate.cpp
    platform/ndi_runtime.cpp
    platform/rudar_capture_library.cpp
    platform/x11_shm_screen_grab.cpp
)
# The screen grab through the X server's shared memory, on Qt's own connection.
find_package(Qt5 REQUIRED COMPONENTS X11Extras)
find_package(PkgConfig REQUIRED)
pkg_check_modules(XCB_SHM REQUIRED IMPORTED_TARGET xcb xcb-shm)
target_link_libraries(video_engine PUBLIC edmx tessella_style Qt5::Gui Qt5::Network
                      PRIVATE ${CMAKE_DL_LIBS} Qt5::X11Extras PkgConfig::XCB_SHM)
