/*
 * Maps fixed integer ids to icon files and hands out one shared QIcon per id. A request passes
 * through the file name table, which rejects unknown ids, and then through a table of function
 * pointers to the function that owns that id's static icon. Both tables use the id as index, so
 * they must stay the same length and in the same order. The compiled-in files have to be
 * registered before an icon is drawn from them.
 */
#include "icon_registry.h"

#include "icons/style_icons.h"

#include <QString>

#include <array>
#include <utility>

namespace Icons {

namespace {

// The position in this list is the id, so taking out or inserting a name shifts every later id; a
// retired id keeps its place as nullptr. More than kIconCount names do not compile, but fewer do,
// and leave null entries at the end.
constexpr std::array<const char *, kIconCount> kFiles = {
    "about.svg", "add.svg", "add_group.svg", "add_multi_fixture.svg", "advanced_views.svg",
    "align.svg", "blackout.svg", "cancel.svg", "clear_controls.svg", "collapse_all.svg",
    "colour_targets.svg", "control_view.svg", "copy.svg", "copy_layout.svg", "delete.svg",
    "remote_control_disable.svg", "disable_dot.svg", "dmx_active.svg", "dmx_inactive.svg",
    "edge_compensation.svg", "edit_group.svg", "edmx_active.svg", "edmx_inactive.svg", "eject.svg",
    "enable_dot.svg", "expand_all.svg", "export_control_configuration.svg",
    "export_mapping_mask.svg", "export_mvr.svg", "fan_state_error.svg", "fan_state_none.svg",
    "fan_state_success.svg", "fan_state_warning.svg", "file_close.svg", "file_export.svg",
    "file_new.svg", "file_open.svg", "file_operations.svg", "file_save.svg",
    "finish_edit_group.svg", "fixture_adjuster.svg", "freeze.svg", "visibility_on.svg",
    "highlight.svg", "highlight_all.svg", "horizontal_flip.svg", "import_background_image.svg",
    "import_control_configuration.svg", "import_export.svg", "import_mvr.svg", "info.svg",
    "k2_active.svg", "k2_inactive.svg", "layout_wizard.svg", "link.svg", "live_view.svg",
    "live_view_mode_background_image_live.svg", "live_view_mode_background_image_offline.svg",
    "live_view_mode_fixture_only_live.svg", "live_view_mode_fixture_only_offline.svg",
    "live_view_mode_fixture_overlay_live.svg", "live_view_mode_fixture_overlay_offline.svg",
    "live_view_mode_whole_frame.svg", "lock_closed.svg", "mirror.svg", "module.svg",
    "node_dmx_patched.svg", "node_edmx_patched.svg", "node_group.svg",
    "node_group_offline_overlay.svg", "node_group_online_overlay.svg", "node_k2_patched.svg",
    "node_logical_associated.svg", "node_logical_disabled.svg", "node_logical_error.svg",
    "node_logical_nonadjustable.svg", "node_logical_unpatched.svg", "node_physical_associated.svg",
    "node_physical_overtemp.svg", "node_physical_unused.svg", "node_physical_wrong_firmware.svg",
    nullptr, nullptr, // 81 and 82 are not used
    "t6.svg", "panel_firmware_control.svg", "paste.svg", "paste_layout.svg", "pause.svg",
    "pin.svg", "port.svg", "preferences.svg", "processor_settings.svg", "project_options.svg",
    "quick_address.svg", "quick_address_close.svg", "quick_address_next.svg",
    "quick_address_restart.svg", "received_protocols_status_dialog.svg", "redo.svg", "remove.svg",
    "renumber.svg", "repatch.svg", "reset.svg", "restart.svg", "rotation_anchor.svg",
    "run_test_pattern.svg", "run_test_pattern_disable_controls.svg", "screen_lock.svg",
    "scroll_drag.svg", "select_same_type.svg", "settings_menu.svg", "setup_view.svg",
    "visibility_off.svg", "show_viewport.svg", "shutdown.svg", "split.svg", "spread.svg",
    "thermal_state_error.svg", "thermal_state_none.svg", "thermal_state_success.svg",
    "thermal_state_warning.svg", "thermal_throttling.svg",
    "thermal_throttling_disabled_indicator.svg", "thermal_throttling_full_indicator.svg",
    "thermal_throttling_locked.svg", "thermal_throttling_none_indicator.svg",
    "thermal_throttling_partial_indicator.svg", "thermal_throttling_unlocked.svg",
    "toggle_device_selection.svg", "toggle_lock.svg", "tools_menu.svg", "undo.svg",
    "ungroup.svg", "unlink.svg", "lock_open.svg", "unsplit.svg", "vertical_flip.svg",
    "video_input_view.svg", "video_input_wizard.svg", "view_mode_background_image.svg",
    "view_mode_blank.svg", "view_mode_video_input.svg", "zoom_in.svg", "zoom_out.svg",
    "zoom_reset.svg", "zoom_to_fit.svg",
};

// One function-local static per id: built on first request under the thread-safe
// initialisation of local statics, destroyed at exit.
template <int Id>
QIcon cachedIcon()
{
    // The path keeps the "tessella:" search prefix instead of a theme's folder, so this one object
    // can serve every theme. The null entries get an instance of this function too, but icon()
    // never calls it for them.
    static const QIcon icon = Tessella::loadIcon(QStringLiteral("tessella:/icons/") + QLatin1String(kFiles[Id]));
    return icon;
}

using IconGetter = QIcon (*)();

// A runtime id cannot be a template argument, so the pack 0 to kIconCount - 1 is expanded into one
// function address per id.
template <std::size_t... Ids>
constexpr std::array<IconGetter, sizeof...(Ids)> makeGetters(std::index_sequence<Ids...>)
{
    return {{&cachedIcon<static_cast<int>(Ids)>...}};
}

// Filling this table only takes addresses; no icon is loaded until its getter is called.
const std::array<IconGetter, kIconCount> kGetters = makeGetters(std::make_index_sequence<kIconCount>());

} // namespace

// Never returns null: an id out of range or without a file gives "", which icon() relies on when
// it reads the first character.
const char *fileName(int id)
{
    // The range is tested before the table is read, since a negative id cast to size_t would index
    // far past the end.
    if (id < 0 || id >= kIconCount || !kFiles[static_cast<std::size_t>(id)])
        return "";
    return kFiles[static_cast<std::size_t>(id)];
}

QIcon icon(int id)
{
    // Stops ids such as 81, whose getter would otherwise build and keep an icon from a null name.
    if (*fileName(id) == '\0')
        return QIcon();
    return kGetters[static_cast<std::size_t>(id)]();
}

} // namespace Icons

// Q_INIT_RESOURCE must be used outside a namespace.
static void initIconResources()
{
    Q_INIT_RESOURCE(icons);
}

void Icons::registerResources()
{
    // The comma expression runs the registration while the static is initialised, so repeated
    // calls register once.
    static const bool registered = (initIconResources(), true);
    (void)registered;
}
