#pragma once

#include "show_objects/fixture_library/fixture_type_key.h"

#include <QAbstractItemModel>
#include <QByteArray>
#include <QVector>
#include <memory>
#include <optional>
#include <vector>

class FixtureLibrary;

// The Feature / Value table of chosen devices, as the device network builds it: one row
// per feature of the first device's fixture type, its value shown as hex bytes and edited
// by writing the new bytes to every chosen device. Where the type, the values and the
// writes come from is left to the subclass. The device network replaces this narrow
// form with its own.
class AbstractFixtureFeatureModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    enum Column { FeatureColumn = 0, ValueColumn = 1, ColumnCount = 2 };

    struct FeatureData
    {
        virtual ~FeatureData() = default;
        uint8_t featureId = 255;
        QString name;
    };

    explicit AbstractFixtureFeatureModel(QObject *parent = nullptr);
    ~AbstractFixtureFeatureModel() override;

    void setNodes(const QVector<uint32_t> &nodeIds, const FixtureLibrary *library = nullptr);

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

protected:
    virtual FixtureTypeKey nodeTypeKey(uint32_t nodeId) const = 0;
    virtual std::optional<QByteArray> nodeFeatureValue(uint32_t nodeId, uint8_t featureId) const = 0;
    virtual bool writeNodeFeature(uint32_t nodeId, uint8_t featureId, const QByteArray &value) = 0;

private:
    std::vector<std::unique_ptr<FeatureData>> m_rows;
    QVector<uint32_t> m_nodes;
};
