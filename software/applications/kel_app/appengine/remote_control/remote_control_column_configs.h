#pragma once
// Tool tips and cell-menu entries of the remote-control tables' columns.

#include "spreadsheet/column_config.h"

#include <QList>
#include <QPointer>
#include <QStringList>

class QAction;
class QWidget;

namespace RemoteControl {

// Offers the page's shared actions; each carries the table it was opened from as its data.
class RemoteControlColumnConfig : public ColumnConfig {
public:
    RemoteControlColumnConfig(QWidget* owner, QList<QAction*> actions);
    void addContextActions(int row, int fieldKey, QWidget* menu) override;

    // Lines run down the first column, then the next.
    static QString htmlTable(const QStringList& lines, unsigned columns);

private:
    QPointer<QWidget> m_owner;
    QList<QPointer<QAction>> m_actions;
};

class ScreenModeColumnConfig : public RemoteControlColumnConfig {
public:
    ScreenModeColumnConfig(QWidget* owner, QList<QAction*> actions);
    QString toolTip(int row, int fieldKey) override { return m_text; }

private:
    QString m_text;
};

class PresetModeColumnConfig : public RemoteControlColumnConfig {
public:
    using RemoteControlColumnConfig::RemoteControlColumnConfig;
    QString toolTip(int row, int fieldKey) override;
};

}  // namespace RemoteControl
