#pragma once

#include "fixture_library/fixture_type_key.h"

#include <QMetaType>
#include <QPointF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QVector>
#include <cstdint>
#include <optional>
#include <variant>

class FixtureLibrary;
class FixtureTemplate;

// A chosen size of a variable-size type: a pixel size, or a bare pixel count for
// flexible layers and layers where only one dimension can change.
using FixtureSizeChoice = std::variant<QSize, uint64_t>;

uint64_t pixelCount(const FixtureSizeChoice &choice);

struct ExactFixtureTypeKey;

// A fixture type of the library at one size.
struct ExactFixtureType
{
    const FixtureTemplate *fixtureTemplate = nullptr; // not owned; the library's
    std::optional<FixtureSizeChoice> sizeChoice;

    bool operator==(const ExactFixtureType &o) const;
    bool operator!=(const ExactFixtureType &o) const { return !(*this == o); }
    bool operator<(const ExactFixtureType &o) const;

    ExactFixtureTypeKey toKey() const;
    FixtureTypeKey templateKey() const;
    std::optional<QSize> customSize() const;
    std::optional<QString> gdtfSpec() const;
    bool isValid() const;
    std::optional<QSize> sizeForLayer(int n) const;

    int layerCount() const;
    uint64_t layerPixelCount(int n) const;
    QVector<uint64_t> layerPixelCounts() const;
    std::optional<QSize> layerPixelSize(int n) const;
    QSizeF layerPhysicalSize(int n) const;
    QSizeF maximumPhysicalSize() const;
    QPointF layerReferencePoint(int n) const;
    QPointF layerOffset(int n) const;
    QString text() const;
};

// The same by key, for places that keep no template pointers.
struct ExactFixtureTypeKey
{
    FixtureTypeKey key;
    std::optional<FixtureSizeChoice> sizeChoice;

    bool operator==(const ExactFixtureTypeKey &o) const;
    bool operator!=(const ExactFixtureTypeKey &o) const { return !(*this == o); }
    bool operator<(const ExactFixtureTypeKey &o) const;

    ExactFixtureType resolve(const FixtureLibrary &library) const;
};

Q_DECLARE_METATYPE(ExactFixtureType)
Q_DECLARE_METATYPE(ExactFixtureTypeKey)
