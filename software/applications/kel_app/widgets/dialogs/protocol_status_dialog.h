#pragma once

// The control input universes the show uses and their reception status, one tab per protocol.
// The tables follow the universe data while the dialog is open.

#include "templates/translatable_widget.h"
#include "window/dialog.h"

#include <array>

class EdmxStatusModel;
class EdmxStatusWidget;
class EdmxUniverseData;
class QTabWidget;

class ProtocolStatusDialog : public TranslatableWidget<Tessella::Dialog>
{
    Q_OBJECT
public:
    explicit ProtocolStatusDialog(EdmxUniverseData *universes, QWidget *parent = nullptr);

    QTabWidget *tabs() const { return m_tabs; }
    EdmxStatusWidget *page(int tab) const { return m_pages[size_t(tab)]; }

    void retranslate() override;

private:
    EdmxStatusModel *m_model;
    QTabWidget *m_tabs;
    std::array<EdmxStatusWidget *, 4> m_pages{};
};
