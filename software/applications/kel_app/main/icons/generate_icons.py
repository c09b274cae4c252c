#!/usr/bin/env python3
"""Draws the program's icon set: simple 24 x 24 line pictograms, one SVG per registry file.

Run from this folder; writes resources/icons/, resources/dark/icons/ and resources/light/icons/
and the resource file icons.qrc. The themed files are drawn twice, in light strokes for the
dark theme and dark strokes for the light theme.
"""
import os

# id -> file name, as the registry lists them.
FILES = {
    0: "about", 1: "add", 2: "add_group", 3: "add_multi_fixture", 4: "advanced_views", 5: "align",
    6: "blackout", 7: "cancel", 8: "clear_controls", 9: "collapse_all", 10: "colour_targets",
    11: "control_view", 12: "copy", 13: "copy_layout", 14: "delete", 15: "remote_control_disable",
    16: "disable_dot", 17: "dmx_active", 18: "dmx_inactive", 19: "edge_compensation", 20: "edit_group",
    21: "edmx_active", 22: "edmx_inactive", 23: "eject", 24: "enable_dot", 25: "expand_all",
    26: "export_control_configuration", 27: "export_mapping_mask", 28: "export_mvr", 29: "fan_state_error",
    30: "fan_state_none", 31: "fan_state_success", 32: "fan_state_warning", 33: "file_close",
    34: "file_export", 35: "file_new", 36: "file_open", 37: "file_operations", 38: "file_save",
    39: "finish_edit_group", 40: "fixture_adjuster", 41: "freeze", 42: "visibility_on", 43: "highlight",
    44: "highlight_all", 45: "horizontal_flip", 46: "import_background_image",
    47: "import_control_configuration", 48: "import_export", 49: "import_mvr", 50: "info",
    51: "k2_active", 52: "k2_inactive", 53: "layout_wizard", 54: "link", 55: "live_view",
    56: "live_view_mode_background_image_live", 57: "live_view_mode_background_image_offline",
    58: "live_view_mode_fixture_only_live", 59: "live_view_mode_fixture_only_offline",
    60: "live_view_mode_fixture_overlay_live", 61: "live_view_mode_fixture_overlay_offline",
    62: "live_view_mode_whole_frame", 63: "lock_closed", 64: "mirror", 65: "module",
    66: "node_dmx_patched", 67: "node_edmx_patched", 68: "node_group", 69: "node_group_offline_overlay",
    70: "node_group_online_overlay", 71: "node_k2_patched", 72: "node_logical_associated",
    73: "node_logical_disabled", 74: "node_logical_error", 75: "node_logical_nonadjustable",
    76: "node_logical_unpatched", 77: "node_physical_associated", 78: "node_physical_overtemp",
    79: "node_physical_unused", 80: "node_physical_wrong_firmware", 83: "t6",
    84: "panel_firmware_control", 85: "paste", 86: "paste_layout", 87: "pause", 88: "pin", 89: "port",
    90: "preferences", 91: "processor_settings", 92: "project_options", 93: "quick_address",
    94: "quick_address_close", 95: "quick_address_next", 96: "quick_address_restart",
    97: "received_protocols_status_dialog", 98: "redo", 99: "remove", 100: "renumber", 101: "repatch",
    102: "reset", 103: "restart", 104: "rotation_anchor", 105: "run_test_pattern",
    106: "run_test_pattern_disable_controls", 107: "screen_lock", 108: "scroll_drag",
    109: "select_same_type", 110: "settings_menu", 111: "setup_view", 112: "visibility_off",
    113: "show_viewport", 114: "shutdown", 115: "split", 116: "spread", 117: "thermal_state_error",
    118: "thermal_state_none", 119: "thermal_state_success", 120: "thermal_state_warning",
    121: "thermal_throttling", 122: "thermal_throttling_disabled_indicator",
    123: "thermal_throttling_full_indicator", 124: "thermal_throttling_locked",
    125: "thermal_throttling_none_indicator", 126: "thermal_throttling_partial_indicator",
    127: "thermal_throttling_unlocked", 128: "toggle_device_selection", 129: "toggle_lock",
    130: "tools_menu", 131: "undo", 132: "ungroup", 133: "unlink", 134: "lock_open", 135: "unsplit",
    136: "vertical_flip", 137: "video_input_view", 138: "video_input_wizard",
    139: "view_mode_background_image", 140: "view_mode_blank", 141: "view_mode_video_input",
    142: "zoom_in", 143: "zoom_out", 144: "zoom_reset", 145: "zoom_to_fit",
}
THEMED = {4, 10, 11, 19, 40, 53, 55, 56, 57, 58, 59, 60, 61, 62, 74, 80, 93, 94, 95, 96, 100, 108,
          111, 121, 137, 138, 139, 140, 141, 142, 143, 144, 145}

COMMON_INK = "#8c96a0"
THEME_INK = {"dark": "#e6e9ec", "light": "#1e2328"}
GREEN, RED, AMBER, BLUE = "#3cb464", "#dc3c3c", "#e6a01e", "#3c8cdc"

# Pictogram parts: each returns SVG elements drawn with the ink given.
def line(x1, y1, x2, y2):
    return f'<line x1="{x1}" y1="{y1}" x2="{x2}" y2="{y2}"/>'

def rect(x, y, w, h, r=1):
    return f'<rect x="{x}" y="{y}" width="{w}" height="{h}" rx="{r}"/>'

def circle(cx, cy, r):
    return f'<circle cx="{cx}" cy="{cy}" r="{r}"/>'

def poly(points, closed=True):
    tag = "polygon" if closed else "polyline"
    return f'<{tag} points="{" ".join(f"{x},{y}" for x, y in points)}"/>'

def path(d):
    return f'<path d="{d}"/>'

def dot(cx, cy, r, colour):
    return f'<circle cx="{cx}" cy="{cy}" r="{r}" fill="{colour}" stroke="none"/>'

def plus(cx, cy, s):
    return line(cx - s, cy, cx + s, cy) + line(cx, cy - s, cx, cy + s)

def cross(cx, cy, s):
    return line(cx - s, cy - s, cx + s, cy + s) + line(cx - s, cy + s, cx + s, cy - s)

def tick(cx, cy, s):
    return poly([(cx - s, cy), (cx - s / 3, cy + s * 0.7), (cx + s, cy - s * 0.7)], False)

def arrow_right(x1, x2, y):
    return line(x1, y, x2, y) + poly([(x2 - 4, y - 4), (x2, y), (x2 - 4, y + 4)], False)

def arrow_down(x, y1, y2):
    return line(x, y1, x, y2) + poly([(x - 4, y2 - 4), (x, y2), (x + 4, y2 - 4)], False)

def arrow_up(x, y1, y2):
    return line(x, y1, x, y2) + poly([(x - 4, y2 + 4), (x, y2), (x + 4, y2 + 4)], False)

def document():
    return poly([(6, 3), (14, 3), (19, 8), (19, 21), (6, 21)]) + poly([(14, 3), (14, 8), (19, 8)], False)

def folder():
    return poly([(3, 6), (9, 6), (11, 8), (21, 8), (21, 19), (3, 19)])

def magnifier():
    return circle(10, 10, 6) + line(14.5, 14.5, 20, 20)

def padlock(open_):
    shackle = path("M8 11 V7 a4 4 0 0 1 8 0" + (" V5" if open_ else " V11"))
    return rect(5, 11, 14, 10) + shackle

def screen():
    return rect(3, 4, 18, 13) + line(9, 20, 15, 20) + line(12, 17, 12, 20)

def grid_tile():
    return rect(4, 4, 16, 16) + line(12, 4, 12, 20) + line(4, 12, 20, 12)

def chip():
    parts = rect(7, 7, 10, 10)
    for p in (9, 12, 15):
        parts += line(p, 3, p, 7) + line(p, 17, p, 21) + line(3, p, 7, p) + line(17, p, 21, p)
    return parts

def gear():
    parts = circle(12, 12, 3.5) + circle(12, 12, 7)
    for x1, y1, x2, y2 in ((12, 2, 12, 5), (12, 19, 12, 22), (2, 12, 5, 12), (19, 12, 22, 12),
                           (5, 5, 7, 7), (17, 17, 19, 19), (5, 19, 7, 17), (17, 7, 19, 5)):
        parts += line(x1, y1, x2, y2)
    return parts

def thermometer():
    return path("M10 15 V5 a2 2 0 0 1 4 0 V15") + circle(12, 17.5, 3.5)

def fan():
    return circle(12, 12, 9) + circle(12, 12, 1.5) + path("M12 10.5 C10 6 13 4 15 6 M13.3 12.8 C18 13 18 16.5 15.5 17 M10.7 12.8 C7 16 4.5 13.5 6 11.5")

def node(colour):
    return rect(4, 6, 16, 12, 2) + dot(18, 18, 3, colour)

def eye(open_):
    shape = path("M2 12 C6 5 18 5 22 12 C18 19 6 19 2 12") + circle(12, 12, 3)
    return shape + (line(4, 20, 20, 4) if not open_ else "")

def chain(broken):
    if broken:
        return path("M10 7 L8 5 a3 3 0 0 0 -4 4 L6 11") + path("M14 17 L16 19 a3 3 0 0 0 4 -4 L18 13") + line(9, 15, 15, 9)
    return rect(3, 9, 9, 6, 3) + rect(12, 9, 9, 6, 3)

def curved_arrow(clockwise):
    if clockwise:
        return path("M6 16 a7 7 0 1 1 12 -2") + poly([(20, 9), (18, 14), (14, 11)], False)
    return path("M18 16 a7 7 0 1 0 -12 -2") + poly([(4, 9), (6, 14), (10, 11)], False)

def video_frame():
    return rect(3, 5, 18, 14) + poly([(10, 9), (15, 12), (10, 15)])

def fixtures_grid():
    parts = ""
    for x in (5, 11, 17):
        for y in (7, 13):
            parts += rect(x - 2, y - 2, 4, 4, 0.5)
    return parts

def badge(name):
    """A small status mark in the lower right corner, from the end of the name."""
    if name.endswith(("_error", "_overtemp")):
        return dot(18, 18, 4, RED)
    if name.endswith("_warning") or name.endswith("wrong_firmware"):
        return dot(18, 18, 4, AMBER)
    if name.endswith(("_success", "_active", "_live", "_patched", "_associated", "online_overlay")):
        return dot(18, 18, 4, GREEN)
    if name.endswith(("_inactive", "_offline", "_disabled", "offline_overlay", "_unused", "_unpatched")):
        return dot(18, 18, 4, "#787878")
    return ""

def pictogram(name):
    """The main glyph of an icon, chosen by the words of its file name."""
    table = [
        ("show_viewport", rect(3, 3, 18, 18, 1) + rect(7, 7, 10, 10, 0)),
        ("node_dmx", node(BLUE) + circle(9, 12, 1) + circle(13, 12, 1)),
        ("node_k2", node(BLUE) + line(8, 9, 8, 15) + poly([(13, 9), (9, 12), (13, 15)], False)),
        ("node_edmx", node(BLUE) + line(8, 10, 14, 10) + line(8, 14, 14, 14)),
        ("node_logical_disabled", circle(12, 12, 7) + line(12, 5, 12, 19) + line(4, 20, 20, 4)),
        ("finish_edit_group", rect(3, 3, 13, 13) + tick(17, 18, 4)),
        ("import_mvr", folder() + arrow_down(12, 9, 17) + rect(15, 2, 6, 4, 0.5)),
        ("import_background_image", folder() + arrow_down(12, 9, 17) + poly([(14, 5), (17, 2), (21, 5)], False)),
        ("export_mvr", folder() + arrow_up(12, 17, 9) + rect(15, 2, 6, 4, 0.5)),
        ("export_mapping_mask", folder() + arrow_up(12, 17, 9) + line(15, 3, 21, 3) + line(18, 1, 18, 6)),
        ("import_control_configuration", folder() + arrow_down(12, 9, 17) + line(16, 1, 16, 6) + line(19, 1, 19, 6)),
        ("export_control_configuration", folder() + arrow_up(12, 17, 9) + line(16, 1, 16, 6) + line(19, 1, 19, 6)),
        ("view_mode_video_input", rect(3, 5, 18, 14) + poly([(10, 9), (15, 12), (10, 15)]) + line(3, 21, 21, 21)),
        ("thermal_throttling_none_indicator", thermometer() + rect(17, 4, 4, 16, 0.5)),
        ("thermal_throttling_partial_indicator", thermometer() + rect(17, 4, 4, 16, 0.5) + line(19, 12, 19, 19)),
        ("thermal_throttling_full_indicator", thermometer() + rect(17, 4, 4, 16, 0.5) + line(19, 6, 19, 19)),
        ("thermal_throttling_disabled_indicator", thermometer() + rect(17, 4, 4, 16, 0.5) + line(3, 21, 21, 3)),
        ("quick_address_close", fixtures_grid() + cross(18, 19, 2.5)),
        ("quick_address_next", fixtures_grid() + arrow_right(13, 21, 19)),
        ("quick_address_restart", fixtures_grid() + path("M15 20 a3 3 0 1 0 0 -1")),
        ("quick_address", fixtures_grid() + line(3, 20, 21, 20)),
        ("edmx", rect(4, 6, 16, 12, 2) + line(8, 10, 16, 10) + line(8, 14, 16, 14)),
        ("zoom_in", magnifier() + plus(10, 10, 3)),
        ("zoom_out", magnifier() + line(7, 10, 13, 10)),
        ("zoom_reset", magnifier() + circle(10, 10, 1.5)),
        ("zoom_to_fit", magnifier() + rect(7, 7, 6, 6, 0)),
        ("lock_closed", padlock(False)), ("lock_open", padlock(True)), ("screen_lock", screen() + rect(9, 8, 6, 5, 0.5)),
        ("toggle_lock", padlock(False) + line(3, 3, 21, 21)),
        ("visibility_on", eye(True)), ("visibility_off", eye(False)),
        ("unlink", chain(True)), ("link", chain(False)),
        ("undo", curved_arrow(False)), ("redo", curved_arrow(True)),
        ("restart", curved_arrow(True) + circle(12, 12, 1)), ("reset", curved_arrow(False) + circle(12, 12, 1)),
        ("file_new", document() + plus(12, 14, 3)), ("file_open", folder() + arrow_up(12, 17, 10)),
        ("file_save", rect(4, 4, 16, 16) + rect(8, 4, 8, 5, 0) + rect(7, 13, 10, 7, 0)),
        ("file_close", document() + cross(12.5, 14, 3)), ("file_export", document() + arrow_right(9, 21, 14)),
        ("file_operations", document() + line(9, 12, 16, 12) + line(9, 16, 16, 16)),
        ("import_export", arrow_right(3, 13, 8) + line(11, 16, 21, 16) + poly([(15, 12), (11, 16), (15, 20)], False)),
        ("import_", folder() + arrow_down(12, 9, 17)), ("export_", folder() + arrow_up(12, 17, 9)),
        ("copy_layout", rect(8, 8, 12, 12) + path("M5 16 V5 a1 1 0 0 1 1 -1 H16") + fixtures_grid()),
        ("paste_layout", rect(5, 5, 14, 16) + rect(9, 3, 6, 4) + line(8, 13, 16, 13)),
        ("copy", rect(8, 8, 12, 12) + path("M5 16 V5 a1 1 0 0 1 1 -1 H16")),
        ("paste", rect(5, 5, 14, 16) + rect(9, 3, 6, 4)),
        ("delete", poly([(6, 7), (18, 7), (17, 21), (7, 21)]) + line(4, 7, 20, 7) + line(10, 4, 14, 4)),
        ("add_group", rect(3, 3, 13, 13) + plus(17, 17, 4)), ("add_multi_fixture", fixtures_grid() + plus(18, 19, 3)),
        ("add", plus(12, 12, 7)), ("remove", line(5, 12, 19, 12)), ("cancel", circle(12, 12, 8) + cross(12, 12, 4)),
        ("about", circle(12, 12, 9) + line(12, 11, 12, 17) + dot(12, 7.5, 1.2, COMMON_INK)),
        ("info", circle(12, 12, 9) + line(12, 11, 12, 17) + line(12, 7, 12, 8)),
        ("blackout", rect(4, 4, 16, 16) + f'<rect x="6" y="6" width="12" height="12" fill="#000000"/>'),
        ("freeze", line(12, 3, 12, 21) + line(4, 7.5, 20, 16.5) + line(4, 16.5, 20, 7.5)),
        ("pause", rect(7, 5, 3, 14, 0.5) + rect(14, 5, 3, 14, 0.5)),
        ("run_test_pattern", rect(3, 5, 18, 14) + line(7, 5, 7, 19) + line(11, 5, 11, 19) + line(15, 5, 15, 19)),
        ("eject", poly([(5, 14), (12, 6), (19, 14)]) + line(5, 18, 19, 18)),
        ("shutdown", path("M8 6.5 a8 8 0 1 0 8 0") + line(12, 3, 12, 12)),
        ("preferences", gear()), ("settings_menu", gear() + line(3, 22, 21, 22)), ("processor_settings", chip()),
        ("project_options", document() + circle(12.5, 14, 3)), ("tools_menu", path("M14 4 a5 5 0 0 0 -4 7 L4 17 L7 20 L13 14 a5 5 0 0 0 7 -4 L17 13 L14 10 Z")),
        ("thermal", thermometer()), ("fan_state", fan()),
        ("node_group", rect(3, 3, 18, 18, 3) + rect(7, 7, 10, 10, 1)),
        ("node_logical", circle(12, 12, 7) + line(12, 5, 12, 19)), ("node_physical", rect(4, 4, 16, 16, 2) + rect(8, 8, 8, 8, 0.5)),
        ("node_", node(BLUE)), ("port", rect(5, 8, 14, 10) + line(9, 8, 9, 5) + line(15, 8, 15, 5)),
        ("dmx", circle(12, 12, 8) + circle(8, 10, 1) + circle(12, 10, 1) + circle(16, 10, 1) + circle(10, 14, 1) + circle(14, 14, 1)),
        ("edmx", rect(4, 6, 16, 12, 2) + line(8, 10, 16, 10) + line(8, 14, 16, 14)),
        ("k2_", rect(4, 4, 16, 16, 4) + poly([(9, 8), (9, 16)], False) + poly([(15, 8), (10, 12), (15, 16)], False)),
        ("quick_address", fixtures_grid() + line(3, 20, 21, 20)), ("renumber", line(5, 6, 19, 6) + line(5, 12, 19, 12) + line(5, 18, 19, 18) + dot(3, 6, 1, BLUE)),
        ("repatch", node(BLUE) + curved_arrow(True)), ("rotation_anchor", circle(12, 12, 3) + path("M4 12 a8 8 0 0 1 16 0")),
        ("scroll_drag", plus(12, 12, 9) + poly([(9, 6), (12, 3), (15, 6)], False) + poly([(9, 18), (12, 21), (15, 18)], False)),
        ("select_same_type", rect(3, 3, 8, 8) + rect(13, 13, 8, 8) + line(11, 11, 13, 13)),
        ("toggle_device_selection", rect(3, 3, 18, 18, 2) + tick(12, 12, 5)),
        ("horizontal_flip", line(12, 3, 12, 21) + poly([(9, 6), (3, 12), (9, 18)]) + poly([(15, 6), (21, 12), (15, 18)])),
        ("vertical_flip", line(3, 12, 21, 12) + poly([(6, 9), (12, 3), (18, 9)]) + poly([(6, 15), (12, 21), (18, 15)])),
        ("mirror", line(12, 3, 12, 21) + poly([(9, 6), (3, 18), (9, 18)]) + poly([(15, 6), (21, 18), (15, 18)])),
        ("align", line(4, 3, 4, 21) + rect(6, 6, 12, 4, 0.5) + rect(6, 14, 8, 4, 0.5)),
        ("spread", line(3, 12, 21, 12) + rect(3, 8, 3, 8, 0.5) + rect(10.5, 8, 3, 8, 0.5) + rect(18, 8, 3, 8, 0.5)),
        ("unsplit", rect(4, 6, 16, 12) + arrow_right(6, 11, 12)),
        ("split", rect(4, 6, 16, 12) + line(12, 4, 12, 20)),
        ("ungroup", rect(3, 3, 8, 8) + rect(13, 13, 8, 8) + line(3, 21, 21, 3)),
        ("edit_group", rect(3, 3, 13, 13) + path("M13 20 L20 13 L22 15 L15 22 Z")),
        ("finish_edit_group", rect(3, 3, 13, 13) + tick(17, 18, 4)),
        ("collapse_all", poly([(6, 14), (12, 8), (18, 14)], False) + line(5, 19, 19, 19)),
        ("expand_all", poly([(6, 10), (12, 16), (18, 10)], False) + line(5, 5, 19, 5)),
        ("clear_controls", rect(4, 4, 16, 16, 2) + cross(12, 12, 4)),
        ("remote_control", rect(8, 2, 8, 20, 2) + circle(12, 7, 1.5) + line(3, 21, 21, 3)),
        ("disable_dot", circle(12, 12, 6) + line(7, 17, 17, 7)), ("enable_dot", dot(12, 12, 6, GREEN)),
        ("highlight_all", circle(12, 12, 4) + fixtures_grid()), ("highlight", circle(12, 12, 4) + line(12, 2, 12, 5) + line(12, 19, 12, 22) + line(2, 12, 5, 12) + line(19, 12, 22, 12)),
        ("pin", path("M9 3 H15 L14 9 L18 13 H6 L10 9 Z") + line(12, 13, 12, 21)),
        ("panel_firmware_control", chip() + arrow_up(12, 15, 9)),
        ("received_protocols", rect(4, 4, 16, 16, 2) + line(8, 9, 16, 9) + line(8, 13, 16, 13) + line(8, 17, 13, 17)),
        ("module", grid_tile()), ("t6", rect(2, 5, 20, 14, 2) + line(6, 9, 11, 9) + line(8.5, 9, 8.5, 16) + path("M18 9 H15 V16 H18 V12.5 H15")),
        ("show_viewport", rect(3, 3, 18, 18, 1) + rect(7, 7, 10, 10, 0)),
        ("colour_targets", circle(12, 12, 9) + circle(12, 12, 5) + circle(12, 12, 1)),
        ("control_view", rect(3, 4, 18, 16, 2) + circle(8, 12, 2) + circle(16, 12, 2)),
        ("advanced_views", rect(3, 3, 8, 8) + rect(13, 3, 8, 8) + rect(3, 13, 8, 8) + rect(13, 13, 8, 8)),
        ("edge_compensation", rect(4, 4, 16, 16) + line(4, 4, 20, 20) + line(20, 4, 16, 8)),
        ("fixture_adjuster", fixtures_grid() + line(3, 19, 21, 19) + circle(14, 19, 1.5)),
        ("layout_wizard", fixtures_grid() + path("M15 21 L21 15") + dot(21, 15, 1.2, AMBER)),
        ("live_view_mode_whole_frame", screen() + rect(5, 6, 14, 9, 0)),
        ("live_view_mode_background_image", screen() + poly([(5, 15), (9, 10), (12, 13), (15, 9), (19, 15)], False)),
        ("live_view_mode_fixture_only", screen() + rect(7, 8, 4, 4, 0) + rect(13, 8, 4, 4, 0)),
        ("live_view_mode_fixture_overlay", screen() + rect(7, 8, 4, 4, 0) + poly([(5, 15), (12, 10), (19, 15)], False)),
        ("live_view", screen() + circle(12, 10.5, 3)),
        ("setup_view", screen() + fixtures_grid()),
        ("video_input_wizard", video_frame() + path("M16 21 L21 16") + dot(21, 16, 1.2, AMBER)),
        ("video_input_view", video_frame()),
        ("view_mode_background_image", rect(3, 5, 18, 14) + poly([(5, 17), (10, 11), (13, 14), (16, 10), (19, 17)], False)),
        ("view_mode_blank", rect(3, 5, 18, 14)),
        ("view_mode_video_input", rect(3, 5, 18, 14) + poly([(10, 9), (15, 12), (10, 15)])),
    ]
    for word, glyph in table:
        if word in name:
            return glyph
    raise SystemExit(f"no pictogram for {name}")

def svg(name, ink):
    body = pictogram(name)
    if name.startswith("thermal_throttling") and not name.endswith("_indicator"):
        body = thermometer() + path("M16 8 L20 12 L16 16")
    mark = badge(name)
    if "run_test_pattern_disable" in name or "_locked" in name:
        mark += padlock(False).replace("<rect", '<rect transform="translate(11,11) scale(0.5)"', 1) if "_locked" in name else line(3, 21, 21, 3)
    if name.endswith("_unlocked"):
        mark = padlock(True).replace("<rect", '<rect transform="translate(11,11) scale(0.5)"', 1)
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">\n'
            f'<g fill="none" stroke="{ink}" stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round">'
            f'{body}{mark}</g>\n</svg>\n')

def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = os.path.join(here, "resources")
    entries = []
    for icon_id, name in sorted(FILES.items()):
        folders = [("dark/icons", THEME_INK["dark"]), ("light/icons", THEME_INK["light"])] if icon_id in THEMED \
            else [("icons", COMMON_INK)]
        for folder, ink in folders:
            os.makedirs(os.path.join(out, folder), exist_ok=True)
            with open(os.path.join(out, folder, name + ".svg"), "w") as f:
                f.write(svg(name, ink))
            entries.append(f"{folder}/{name}.svg")
    with open(os.path.join(here, "icons.qrc"), "w") as f:
        f.write('<!DOCTYPE RCC>\n<RCC version="1.0">\n  <qresource prefix="/">\n')
        for entry in entries:
            f.write(f'    <file alias="{entry}">resources/{entry}</file>\n')
        f.write("  </qresource>\n</RCC>\n")

if __name__ == "__main__":
    main()
