#pragma once

#include "fixture_features/features/feature_data.h"
#include "pylon_core/containers/bitvector.h"
#include "show_objects/fixture_library/fixture_type_key.h"

#include <QAbstractItemModel>
#include <QByteArray>

#include <memory>
#include <optional>
#include <vector>

class FixtureLibrary;

// The Feature / Value table of the devices chosen in the device tree: the features they
// share, one merged value each, edits written to every device in its own encoding. Where
// device types, values and writes come from is the subclass's business.
class AbstractFixtureFeatureModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    explicit AbstractFixtureFeatureModel(QObject *parent = nullptr);
    ~AbstractFixtureFeatureModel() override;

    // The catalogue the device types are looked up in; the process-wide one by default.
    void setFixtureLibrary(const FixtureLibrary *library) { m_library = library; }

    // Rebuilds the rows for the devices (object ids) set in `selection`; the same selection
    // again changes nothing, so editors open on the table survive.
    void rebuild(const Pylon::bitvector &selection);
    // Takes the devices' current values into the rows.
    void refreshValues();

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

protected:
    // The zero key when the device does not exist.
    virtual FixtureTypeKey nodeTypeKey(uint32_t nodeId) const = 0;
    // A value queued for writing first, else the last reported one; none when neither.
    virtual std::optional<QByteArray> nodeFeatureValue(uint32_t nodeId, uint8_t featureId) const = 0;
    // True when the write was queued.
    virtual bool writeNodeFeature(uint32_t nodeId, uint8_t featureId, const QByteArray &value) = 0;

private:
    QVariant displayValue(const FeatureData &row, uint32_t nodeId, const QByteArray &bytes) const;

    const FixtureLibrary *m_library;
    std::vector<std::unique_ptr<FeatureData>> m_rows;
    Pylon::bitvector m_selection;
};
