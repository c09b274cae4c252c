#pragma once
// Lists this controller and its thermal partners with their online state and per-group
// reductions; partners are added and removed here, each change an undoable command.
#include "templates/translatable_widget.h"
#include "window/dialog.h"

#include <QMetaObject>

class IPAddressEdit;
class QGroupBox;
class QLabel;
class QTableView;
class QToolButton;

namespace Thermal {

class ThermalManager;
class ThermalPartnersModel;

class ThermalPartnersDialog : public TranslatableWidget<Tessella::Dialog> {
    Q_OBJECT
public:
    explicit ThermalPartnersDialog(ThermalManager* manager, QWidget* parent = nullptr,
                                   Qt::WindowFlags flags = Qt::WindowFlags());

    void retranslate() override;

    ThermalPartnersModel* model() const { return m_model; }
    QTableView* table() const { return m_table; }
    IPAddressEdit* addressEdit() const { return m_address; }
    QToolButton* addButton() const { return m_add; }
    QToolButton* removeButton() const { return m_remove; }

    void onAddClicked();
    void onRemoveClicked();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    ThermalManager* m_manager;
    ThermalPartnersModel* m_model;
    QGroupBox* m_editBox;
    QGroupBox* m_listBox;
    QLabel* m_label;
    IPAddressEdit* m_address;
    QToolButton* m_add;
    QToolButton* m_remove;
    QTableView* m_table;
    QMetaObject::Connection m_refresh;
};

} // namespace Thermal
