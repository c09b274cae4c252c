#pragma once

#include "show_objects/fixture_library/fixture_type_key.h"

#include <QAbstractListModel>
#include <QModelIndex>
#include <QSize>
#include <QSizeF>
#include <QVector>
#include <map>
#include <memory>
#include <set>
#include <tuple>

class FixtureLibrary;
class FixtureTemplate;
class FixtureTemplateFilterModel;

// Lookup and edit of fixture type rows, answered by the model and by every proxy stacked
// on it, so that a caller can find and add rows through whichever model it holds.
class FixtureTypesModelInterface
{
public:
    // Among the rows of the type (template key), the first added of that pixel size.
    virtual QModelIndex indexForSize(const FixtureTypeKey &key, const QSize &pixelSize) const = 0;
    // The first added row of the type.
    virtual QModelIndex indexForKey(const FixtureTypeKey &key) const = 0;
    // The row with exactly this key (size number included).
    virtual QModelIndex typeIndexForKey(const FixtureTypeKey &key) const = 0;
    // Adds a custom size row; with store the size is kept in the show. True when a row was added.
    virtual bool addEntry(const FixtureTypeKey &key, const QSize &pixelSize, bool store) = 0;
    // Removes a custom size row (and the stored size); other rows stay.
    virtual void removeEntry(const FixtureTypeKey &key) = 0;

protected:
    ~FixtureTypesModelInterface() = default;
};

// Every fixture type a user can place: one row per fixed-size type, per standard size of
// a variable-size type, one custom row per freely sizable type, the show's stored custom
// sizes and sizes added while the program runs. The key of a row carries its size number
// in the variant field. GUI thread only.
class FixtureTypesModel : public QAbstractListModel, public FixtureTypesModelInterface
{
    Q_OBJECT

public:
    enum EntryType : int32_t {
        Fixed = 1,
        StandardSize = 2,
        CustomOption = 4,
        StoredCustomSize = 8,
        TemporaryCustomSize = 16,
        ExtraSize = 32,
    };
    Q_ENUM(EntryType)

    enum Role {
        PixelSizeRole = 256,
        PhysicalSizeRole = 257,
        KeyRole = 258,
        TemplateKeyRole = 259,
        EntryTypeRole = 260,
        TemplateNameRole = 261,
    };

    struct Row
    {
        FixtureTypeKey key;
        QString text;
        EntryType entryType = Fixed;
        QSize pixelSize;
        QSizeF physicalSize;
    };

    explicit FixtureTypesModel(const FixtureLibrary &library, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    void reset();
    bool addExtraSize(const FixtureTypeKey &key, const QSize &pixelSize);
    // A template filter over the model, set up from the open show; the caller owns it.
    static std::unique_ptr<FixtureTemplateFilterModel> createFilterChain(FixtureTypesModel *model);
    static int32_t entryTypeMask(const QVector<EntryType> &types);
    static FixtureTypeKey templateKeyOf(FixtureTypeKey key)
    {
        key.variant = 0;
        return key;
    }

    const FixtureLibrary &library() const { return m_library; }

    QModelIndex indexForSize(const FixtureTypeKey &key, const QSize &pixelSize) const override;
    QModelIndex indexForKey(const FixtureTypeKey &key) const override;
    QModelIndex typeIndexForKey(const FixtureTypeKey &key) const override;
    bool addEntry(const FixtureTypeKey &key, const QSize &pixelSize, bool store) override;
    void removeEntry(const FixtureTypeKey &key) override;

private:
    void fill();
    void addTemplateRows(const FixtureTemplate &fixtureTemplate);
    void addStoredCustomSizes();
    bool insertRow(const Row &row);
    int countRowsOfType(const FixtureTypeKey &templateKey) const;
    uint16_t nextSizeNumber(const FixtureTypeKey &templateKey) const;
    int findRowOfSize(const FixtureTypeKey &templateKey, const QSize &pixelSize) const;
    Row sizeRow(const FixtureTemplate &fixtureTemplate, uint16_t variant, const QSize &pixelSize,
                EntryType entryType) const;
    void reindex();

    const FixtureLibrary &m_library;
    QVector<Row> m_rows;
    std::map<FixtureTypeKey, int> m_rowOfKey;
    std::set<std::tuple<FixtureTypeKey, int, int>> m_extraSizes;
};

Q_DECLARE_METATYPE(FixtureTypesModel::EntryType)

// The show's list of custom sizes per type (object 9 of array 0), changed in a change
// context of its own; archive errors are ignored, so the rows change anyway.
namespace CustomSizeStore {
void add(const FixtureTypeKey &templateKey, const QSize &pixelSize);
void remove(const FixtureTypeKey &templateKey, const QSize &pixelSize);
} // namespace CustomSizeStore
