#pragma once

// The row kinds and display flags of the device tree; both travel in QVariants to the
// panels and the row delegate.

#include <QFlags>
#include <QMetaType>
#include <QObject>

#include <cstdint>

namespace NodeTree {
Q_NAMESPACE

enum class ItemType : int32_t {
    Root = 0,
    Controller = 1,
    Port = 2,
    Fixture = 3,
    Device = 4,
    Group = 5,
    Module = 6,
    Invalid = 7,
};
Q_ENUM_NS(ItemType)

enum DisplayFlag : uint32_t {
    HideDevices = 0x01,
    ShowModules = 0x02,
    DisableOfflineFixtures = 0x04,
    DisableUntweakableFixtures = 0x08,
    ShowColourControls = 0x10,
    ShowMotionControls = 0x20,
    DisableNoEdgeCompFixtures = 0x40,
};
Q_DECLARE_FLAGS(DisplayFlags, DisplayFlag)
Q_FLAG_NS(DisplayFlags)

// Item data roles beyond Qt's own.
enum Role : int {
    ItemTypeRole = Qt::UserRole + 1,
    DisplayFlagsRole = Qt::UserRole + 2,
    PatchIconRole = Qt::UserRole + 3,
    OnlineOverlayRole = Qt::UserRole + 4,
    GroupColourRole = Qt::UserRole + 5,
};

// Once per process, before a QVariant of either enum is compared or converted.
void registerMetaTypes();

} // namespace NodeTree

Q_DECLARE_OPERATORS_FOR_FLAGS(NodeTree::DisplayFlags)
Q_DECLARE_METATYPE(NodeTree::ItemType)
Q_DECLARE_METATYPE(NodeTree::DisplayFlags)
