/*
 * Shows one page per protocol, all fed by a single status model that the dialog owns. Each page
 * has its own filter model over it, and the filtered row counts decide which tab is in front at
 * the start.
 */
#include "protocol_status_dialog.h"

#include "edmx_status_widget.h"

#include "kel_app/appengine/edmx_status/edmx_status_model.h"
#include "kel_app/appengine/edmx_status/edmx_type_filter_model.h"
#include "show_objects/objects/controls/control_universe.h"

#include <QTabWidget>
#include <QVBoxLayout>

namespace {

namespace Control = ShowObjects::Control;
// The order here is the tab order. The constructor indexes this array and m_pages together, so
// both need the same length.
constexpr int kTabProtocols[] = {Control::DMX, Control::ArtNet, Control::sACN, Control::K2};

} // namespace

ProtocolStatusDialog::ProtocolStatusDialog(EdmxUniverseData *universes, QWidget *parent)
    : TranslatableWidget<Tessella::Dialog>(parent)
    , m_model(new EdmxStatusModel(universes, this))
    , m_tabs(new QTabWidget(this))
{
    // The busiest protocol opens first; ties go to the earlier tab.
    int mostRows = 0;
    for (size_t i = 0; i < m_pages.size(); ++i) {
        m_pages[i] = new EdmxStatusWidget(kTabProtocols[i], m_model, m_tabs);
        m_tabs->addTab(m_pages[i], m_pages[i]->protocolName());
        const int rows = m_pages[i]->filterModel()->rowCount();
        // Row counts of 2, 5, 5 and 0 open the second tab; with no rows at all the first tab stays
        // current.
        if (rows > mostRows) {
            mostRows = rows;
            m_tabs->setCurrentIndex(int(i));
        }
    }
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tabs);
    setInitialSize(QSize(600, 400), Tessella::Preferred);
}

void ProtocolStatusDialog::retranslate()
{
    setWindowTitle(tr("Received Protocols Status"));
}
