/*
 * Builds a fixed-size framed bar of buttons that drives a quick addressing tool and mirrors
 * whether a run is on. Clicks go to the tool through nextDevice, restart and stop, while the
 * tool's started and reset signals come back to enable or disable the buttons as one group. The
 * buttons begin disabled, so a bar built after a run has started stays disabled until the next
 * started signal.
 */
#include "quick_addressing_widget.h"

#include "icon_registry.h"
#include "quick_addressing_tool.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QToolButton>

#include <cstring>

namespace {

constexpr int kIconSize = 24;

QIcon quickIconNamed(const char* file)
{
    // Compares names by content, as the caller's literal and the registry's pointer may differ;
    // ids without a name are passed over.
    for (int id = 0; id < Icons::kIconCount; ++id) {
        const char* name = Icons::fileName(id);
        if (name && std::strcmp(name, file) == 0)
            return Icons::icon(id);
    }
    // An unregistered file name gives a null icon, not a failure.
    return QIcon();
}

QToolButton* makeButton(QWidget* parent, const char* icon, const QString& text, const QString& toolTip)
{
    auto* button = new QToolButton(parent);
    button->setIcon(quickIconNamed(icon));
    button->setText(text);
    button->setToolTip(toolTip);
    button->setAutoRaise(true);
    button->setEnabled(false);
    button->setIconSize(QSize(kIconSize, kIconSize));
    return button;
}

} // namespace

QuickAddressingWidget::QuickAddressingWidget(QuickAddressingTool* tool, QWidget* parent)
    : QFrame(parent), m_tool(tool)
{
    m_nextButton = makeButton(this, "quick_address_next.svg", tr("Next"), tr("Next Discovered Device"));
    m_restartButton = makeButton(this, "quick_address_restart.svg", tr("Restart"), tr("Restart Quick Addressing"));
    // An explicitly hidden child stays hidden when the bar is shown, and the layout gives it no
    // room.
    m_restartButton->setVisible(false);
    m_closeButton = makeButton(this, "quick_address_close.svg", tr("Close"), tr("Close Quick Addressing Tool"));
    // Set after the text, because setText replaces a button's shortcut. Escape does nothing while
    // the button is disabled.
    m_closeButton->setShortcut(QKeySequence(QKeySequence::Cancel));

    connect(m_nextButton, &QToolButton::clicked, this, [this] {
        if (m_tool)
            m_tool->nextDevice();
    });
    connect(m_restartButton, &QToolButton::clicked, this, [this] {
        if (m_tool)
            m_tool->restart();
    });
    connect(m_closeButton, &QToolButton::clicked, this, &QuickAddressingWidget::onCloseClicked);
    if (m_tool) {
        connect(m_tool, &QuickAddressingTool::quickAddressStarted, this, &QuickAddressingWidget::onQuickAddressStarted);
        connect(m_tool, &QuickAddressingTool::quickAddressReset, this, &QuickAddressingWidget::onQuickAddressReset);
    }

    auto* layout = new QHBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(m_nextButton);
    // 4 * 24 = 96 pixels keep Next well apart from the button that ends the run.
    layout->addSpacing(4 * kIconSize);
    layout->addWidget(m_restartButton);
    layout->addWidget(m_closeButton);

    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAutoFillBackground(true);
    setObjectName(QStringLiteral("QuickAddressingWidget"));
    setFrameShape(QFrame::Box);
}

void QuickAddressingWidget::setButtonsEnabled(bool enabled)
{
    m_nextButton->setEnabled(enabled);
    m_restartButton->setEnabled(enabled);
    m_closeButton->setEnabled(enabled);
}

void QuickAddressingWidget::onQuickAddressStarted() { setButtonsEnabled(true); }

void QuickAddressingWidget::onQuickAddressReset() { setButtonsEnabled(false); }

void QuickAddressingWidget::onCloseClicked()
{
    if (m_tool)
        m_tool->stop();
    // Emitted with or without a tool, and after stop() when there is one.
    emit closeButtonClicked();
}
