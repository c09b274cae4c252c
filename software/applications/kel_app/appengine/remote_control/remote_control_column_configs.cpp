/*
 * Supplies context-menu actions and tool-tip text for remote control columns, with an HTML table
 * helper that lays out lines of text.
 */
#include "remote_control/remote_control_column_configs.h"

#include "remote_control/channel_layouts.h"

#include <QAction>
#include <QWidget>

namespace RemoteControl {

RemoteControlColumnConfig::RemoteControlColumnConfig(QWidget* owner, QList<QAction*> actions) : m_owner(owner)
{
    for (QAction* action : actions)
        m_actions << action;
}

void RemoteControlColumnConfig::addContextActions(int, int, QWidget* menu)
{
    if (!menu)
        return;
    for (const QPointer<QAction>& action : m_actions) {
        // The guarded pointers turn null when an action is deleted elsewhere, so such entries are
        // skipped.
        if (!action)
            continue;
        // Set each time a menu is filled, so the action carries this config's owner when it is
        // triggered.
        action->setData(QVariant::fromValue<QWidget*>(m_owner.data()));
        menu->addAction(action);
    }
}

QString RemoteControlColumnConfig::htmlTable(const QStringList& lines, unsigned columns)
{
    if (lines.isEmpty() || columns == 0)
        return QString();
    const unsigned n = unsigned(lines.size());
    const unsigned rows = (n + columns - 1) / columns;
    QString text = QStringLiteral("<TABLE>");
    for (unsigned r = 0; r < rows; ++r) {
        text += QStringLiteral("<TR>");
        for (unsigned c = 0, i = r; c < columns && i < n; ++c, i += rows)
            // Channel names come from device-type files: they show as written.
            text += QStringLiteral("<TD style='padding-right: 10px'> %1 </TD>").arg(lines.at(int(i)).toHtmlEscaped());
        text += QStringLiteral("</TR>");
    }
    return text + QStringLiteral("</TABLE>");
}

// The text is fetched once here, whereas PresetModeColumnConfig asks for its text on each call.
ScreenModeColumnConfig::ScreenModeColumnConfig(QWidget* owner, QList<QAction*> actions)
    : RemoteControlColumnConfig(owner, std::move(actions)), m_text(screenModeValueText())
{
}

QString PresetModeColumnConfig::toolTip(int, int)
{
    return presetRecallText();
}

}  // namespace RemoteControl
