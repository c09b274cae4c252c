#pragma once
// The MVR import wizard: the library fixture type and light-control mode per MVR type, then
// the fixtures to add, update, remove and swap with their options, then the mapping and
// scaling. It changes nothing in the show; the import acts on the choices once accepted.

#include "tessella_style/templates/translatable_widget.h"
#include "tessella_style/window/dialog.h"

#include <QStyledItemDelegate>
#include <QWizardPage>

#include <array>
#include <functional>
#include <memory>

class EntryTypeFilterModel;
class FixtureSeriesFilterModel;
class FixtureSeriesFilterWidget;
class FixtureTemplateFilterModel;
struct FixtureTypeKey;
class FixtureTypeSortModel;
class FixtureTypesModel;
class FixtureTypesView;
class GroupSectionBox;
class QLabel;
class QTableView;
namespace Gdtf {
class Library;
}
namespace MvrImport {
class FixtureModel;
class FixtureTypeModel;
class ImportPreparation;
class RowTypeFilterProxyModel;
} // namespace MvrImport
namespace RemoteControl {
class ColourControlModeWidget;
}
namespace ShowObjects {
class MvrPreferences;
}

namespace Detail {
// The input protocol of a row group: DMX, Art-Net or sACN.
class DmxProtocolComboDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
} // namespace Detail

class TypeAndModePage : public TranslatableWidget<QWizardPage>
{
    Q_OBJECT
public:
    TypeAndModePage(MvrImport::ImportPreparation *preparation, Gdtf::Library *library, QString installedFolder,
                    QWidget *parent = nullptr);
    ~TypeAndModePage() override;

    bool isComplete() const override;
    bool validatePage() override;
    void retranslate() override;

    QTableView *table() const { return m_table; }
    FixtureTypesView *typeList() const { return m_typeList; }
    FixtureSeriesFilterWidget *seriesFilter() const { return m_seriesFilter; }
    RemoteControl::ColourControlModeWidget *modeEditor() const { return m_modeEditor; }
    MvrImport::FixtureTypeModel *model() const { return m_model; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refreshEditors();
    void onTypeChosen(const FixtureTypeKey &key);
    void onModeChanged();

    std::array<GroupSectionBox *, 3> m_boxes{};
    MvrImport::FixtureTypeModel *m_model;
    QTableView *m_table;
    std::unique_ptr<FixtureTypesModel> m_types;
    std::unique_ptr<FixtureTemplateFilterModel> m_suitingTypes;
    std::unique_ptr<EntryTypeFilterModel> m_entryTypes;
    std::unique_ptr<FixtureTypeSortModel> m_sortedTypes;
    std::shared_ptr<FixtureSeriesFilterModel> m_seriesTypes;
    FixtureSeriesFilterWidget *m_seriesFilter;
    FixtureTypesView *m_typeList;
    RemoteControl::ColourControlModeWidget *m_modeEditor;
    MvrImport::ImportPreparation *m_preparation;
    Gdtf::Library *m_library;
    QString m_installedFolder;
};

class AddUpdateRemoveSwapPage : public TranslatableWidget<QWizardPage>
{
    Q_OBJECT
public:
    // The import is planned with `preferences` (the working copy the wizard finishes with).
    AddUpdateRemoveSwapPage(MvrImport::ImportPreparation *preparation, const ShowObjects::MvrPreferences *preferences,
                            QWidget *parent = nullptr);
    ~AddUpdateRemoveSwapPage() override;

    void initializePage() override;
    void retranslate() override;
    QTableView *table(int rowType) const { return m_tables[size_t(rowType)]; }
    MvrImport::FixtureModel *model() const { return m_model.get(); }

    // What the page says of the fixture and light-control limits; hidden while the import fits.
    QLabel *limitNote() const { return m_limitNote; }
    // What the page says of Update rows whose fixtures keep their places, as the file and the
    // show do not tell which of them the file moved; hidden where there are none.
    QLabel *placeNote() const { return m_placeNote; }

    // Works out again what the page says: on a row's change, and when the scaling mode changes.
    void showLimits();

signals:
    // What the page says of places, for the page the scaling mode is chosen on.
    void placesNoted(const QString &text);

private:
    void openEditors();

    QLabel *m_limitNote;
    QLabel *m_placeNote;
    std::array<GroupSectionBox *, 4> m_boxes{};
    std::array<QTableView *, 4> m_tables{};
    std::unique_ptr<MvrImport::FixtureModel> m_model;
    std::array<std::unique_ptr<MvrImport::RowTypeFilterProxyModel>, 4> m_proxies;
    MvrImport::ImportPreparation *m_preparation;
    const ShowObjects::MvrPreferences *m_preferences;
};

class MvrImportWizard : public TranslatableWidget<Tessella::Wizard>
{
    Q_OBJECT
public:
    MvrImportWizard(MvrImport::ImportPreparation *preparation, ShowObjects::MvrPreferences *workingCopy,
                    Gdtf::Library *library, const QString &installedFolder, QWidget *parent = nullptr);
    void retranslate() override;

    // Runs the import on Finish while the wizard is still open: false (refused) keeps it open
    // with the operator's choices.
    void setFinish(std::function<bool()> finish) { m_finish = std::move(finish); }
    void accept() override;

private:
    std::function<bool()> m_finish;
};
