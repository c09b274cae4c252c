/*
 * Describes one column: its key, behaviour flags, group and starting width.
 */
#pragma once

#include <cstdint>

using FieldKey = uint32_t;

// One field (column) of a data set.
struct FieldSpec {
    enum Flag : uint32_t {
        HIDDEN = 1,
        READ_ONLY = 2,
        MULTI_ROW = 4,
        FROZEN = 8,
        SORTABLE = 16,
        MERGE_REPEATS = 32,
        MERGE_REPEATS_WHEN_SORTED = 64,
        KEEP_EDITOR = 128,
    };
    // Spreadsheet::fieldsChanged asserts that defaultColumnWidth lies within these two bounds.
    static constexpr uint32_t MIN_COLUMN_WIDTH = 10;
    static constexpr uint32_t MAX_COLUMN_WIDTH = 1000;

    uint32_t key = 0;
    uint32_t flags = 0;
    int32_t group = -1;
    uint32_t defaultColumnWidth = 80;

    // With several bits in flag, one match is enough.
    bool is(uint32_t flag) const { return (flags & flag) != 0; }
};

constexpr uint32_t MAX_NUMBER_COLUMNS = 10000;
