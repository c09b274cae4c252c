/*
 * Shows the rows of a status model that belong to one protocol, or a centred note when there are
 * none. The constructor sets the filter, counts what is left and picks the page from that count;
 * nothing here switches pages later.
 */
#include "edmx_status_widget.h"

#include "kel_app/appengine/edmx_status/edmx_type_filter_model.h"
#include "show_objects/objects/controls/control_universe.h"

#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QStackedLayout>
#include <QTableView>

EdmxStatusWidget::EdmxStatusWidget(int protocol, QAbstractItemModel *statusModel, QWidget *parent)
    : TranslatableWidget<QStackedWidget>(parent)
    , m_protocol(protocol)
    , m_protocolName(ShowObjects::inputProtocolName(uint32_t(protocol)))
    , m_filter(new EdmxTypeFilterModel(this))
    , m_table(new QTableView(this))
    , m_emptyFrame(new QFrame(this))
    , m_emptyLabel(new QLabel(m_emptyFrame))
{
    m_filter->setSourceModel(statusModel);
    // The mask must be set before the row count is read below, because the count is taken after
    // filtering. A source holding only other protocols' universes therefore shows the note.
    m_filter->setProtocolMask(protocol);

    m_table->setModel(m_filter);
    m_table->verticalHeader()->hide();
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    // DMX and K2 each have one universe, so its number tells nothing.
    if (protocol == ShowObjects::Control::DMX || protocol == ShowObjects::Control::K2)
        m_table->hideColumn(0);

    m_emptyFrame->setFrameShape(QFrame::Box);
    auto *frameLayout = new QStackedLayout(m_emptyFrame);
    m_emptyLabel->setAlignment(Qt::AlignCenter);
    frameLayout->addWidget(m_emptyLabel);

    addWidget(m_table);
    addWidget(m_emptyFrame);
    setCurrentWidget(m_filter->rowCount() == 0 ? static_cast<QWidget *>(m_emptyFrame) : m_table);
}

// The protocol name is fixed at construction, so a language change rebuilds only the sentence
// around it.
void EdmxStatusWidget::retranslate()
{
    m_emptyLabel->setText(tr("No %1 universes patched").arg(m_protocolName));
}
