#pragma once

// One protocol's page of the received-protocols status: its universes in a table, or a note that
// none is patched. Which of the two shows is decided when the page is built.

#include "templates/translatable_widget.h"

#include <QStackedWidget>

class EdmxTypeFilterModel;
class QAbstractItemModel;
class QFrame;
class QLabel;
class QTableView;

class EdmxStatusWidget : public TranslatableWidget<QStackedWidget>
{
    Q_OBJECT
public:
    EdmxStatusWidget(int protocol, QAbstractItemModel *statusModel, QWidget *parent = nullptr);

    int protocol() const { return m_protocol; }
    QString protocolName() const { return m_protocolName; }
    EdmxTypeFilterModel *filterModel() const { return m_filter; }
    QTableView *table() const { return m_table; }
    QLabel *emptyLabel() const { return m_emptyLabel; }

    void retranslate() override;

private:
    const int m_protocol;
    const QString m_protocolName;
    EdmxTypeFilterModel *m_filter;
    QTableView *m_table;
    QFrame *m_emptyFrame;
    QLabel *m_emptyLabel;
};
