/*
 * Shows recent log messages filtered by severity and source. A log sink only marks that something
 * was logged; a timer looks at that mark every five seconds and rebuilds the text from
 * RecentMessageLog if it is set. Changing a filter rebuilds it at once, even while the timer is
 * paused. The sink is registered with this object as its context, so it has to be removed before
 * the object is gone.
 */
#include "widgets/log_viewer.h"

#include "log/recent_message_log.h"
#include "widgets/program_icon.h"
#include "pylon_core/log/log.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <ctime>

namespace {

constexpr int SystemFacility = 16;
constexpr int VideoFacility = 17;
constexpr int NetworkFacility = 18;

QString localTimeText(int64_t seconds)
{
    const time_t t = time_t(seconds);
    struct tm local{};
    localtime_r(&t, &local);
    char text[32];
    // The format yields 19 characters for a four-digit year, which fits the buffer. strftime()
    // returns the length, so no terminator has to be searched for.
    const size_t length = strftime(text, sizeof text, "%d.%m.%Y %H:%M:%S", &local);
    return QString::fromLatin1(text, int(length));
}

} // namespace

LogViewer::LogViewer(QWidget *parent)
    : TranslatableWidget<GroupSectionBox>(parent)
{
    m_clear = new QAction(programIcon("reset.svg"), QString(), this);
    connect(m_clear, &QAction::triggered, this, &LogViewer::clearLog);
    m_pause = new QAction(programIcon("pause.svg"), QString(), this);
    m_pause->setCheckable(true);
    m_pause->setVisible(false);
    // Pausing stops only the periodic rebuild. New lines still set the change mark, so they appear
    // at the first timeout after resuming, five seconds later.
    connect(m_pause, &QAction::toggled, this, [this](bool paused) {
        if (paused)
            m_timer->stop();
        else
            m_timer->start();
    });
    m_save = new QAction(programIcon("file_save.svg"), QString(), this);
    m_save->setVisible(false);
    connect(m_save, &QAction::triggered, this, &LogViewer::saveToUSBClicked);

    auto *content = new QWidget;
    m_levelLabel = new QLabel(content);
    m_level = new QComboBox(content);
    m_system = new QCheckBox(content);
    m_video = new QCheckBox(content);
    m_network = new QCheckBox(content);
    m_text = new QTextEdit(content);
    m_text->setReadOnly(true);
    m_text->setFrameShape(QFrame::NoFrame);
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    auto *levelRow = new QHBoxLayout;
    levelRow->addWidget(m_levelLabel);
    levelRow->addStretch();
    levelRow->addWidget(m_level);
    auto *sourceRow = new QHBoxLayout;
    sourceRow->addWidget(m_system);
    sourceRow->addWidget(m_video);
    sourceRow->addWidget(m_network);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(levelRow);
    layout->addLayout(sourceRow);
    layout->addWidget(m_text);
    setWidget(content);
    addAction(m_clear);
    addAction(m_pause);
    addAction(m_save);

    {
        const QSignalBlocker blocker(m_level);
        // The item data is the highest severity number to show. The texts stay empty until
        // retranslate() fills them in.
        m_level->addItem(QString(), 4u);
        m_level->addItem(QString(), 6u);
        m_level->setCurrentIndex(m_level->findData(m_maximumSeverity));
    }
    connect(m_level, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int index) {
        m_maximumSeverity = m_level->itemData(index).toUInt();
        refresh(true);
    });
    for (QCheckBox *box : {m_system, m_video, m_network}) {
        // Checked before connecting, so that building the widget does not trigger a rebuild for
        // each box.
        box->setChecked(true);
        connect(box, &QCheckBox::toggled, this, [this] { refresh(true); });
    }

    Pylon::logAddSink(&LogViewer::noteLine, this);
    m_timer = new QTimer(this);
    m_timer->setInterval(5000);
    connect(m_timer, &QTimer::timeout, this, [this] { refresh(false); });
    m_timer->start();
}

LogViewer::~LogViewer()
{
    // Must name the same function and context as the registration, or the log would keep calling
    // into a destroyed object.
    Pylon::logRemoveSink(&LogViewer::noteLine, this);
}

void LogViewer::noteLine(uint32_t, int64_t, const char *, void *context)
{
    // Sets an atomic flag and touches no widget, so it does not matter which thread logs. Relaxed
    // order is enough, as the flag hands over no other data.
    static_cast<LogViewer *>(context)->m_changed.store(true, std::memory_order_relaxed);
}

QCheckBox *LogViewer::sourceBox(int facility) const
{
    switch (facility) {
    case SystemFacility: return m_system;
    case VideoFacility: return m_video;
    case NetworkFacility: return m_network;
    // Lines from any other facility have no box and are therefore never shown.
    default: return nullptr;
    }
}

void LogViewer::retranslate()
{
    setTitle(tr("Logging"));
    m_levelLabel->setText(tr("Log Level"));
    m_clear->setToolTip(tr("Clear"));
    m_pause->setToolTip(tr("Pause"));
    m_save->setToolTip(tr("If a USB Key is inserted, save log files to the key"));
    // Found by severity rather than by position, so the texts stay right if the order of the items
    // changes.
    m_level->setItemText(m_level->findData(4u), tr("Warnings & Errors"));
    m_level->setItemText(m_level->findData(6u), tr("All"));
    m_system->setText(tr("System"));
    m_video->setText(tr("Video"));
    m_network->setText(tr("Network"));
}

void LogViewer::refresh(bool force)
{
    if (!force && !m_changed.load(std::memory_order_relaxed))
        return;
    // Cleared before the messages are read: a line logged during the rebuild sets the mark again
    // and is picked up next time. Clearing it afterwards could lose that line.
    m_changed.store(false, std::memory_order_relaxed);
    m_text->clear();
    QString text;
    for (const RecentMessageLog::Entry &line : RecentMessageLog::messages()) {
        // Lower numbers are more severe: a limit of 4 drops 5 and above, a limit of 6 lets 5 and 6
        // through as well.
        if (line.severity > m_maximumSeverity)
            continue;
        const QCheckBox *source = sourceBox(line.facility);
        if (!source || !source->isChecked())
            continue;
        // Nothing is added after the message, so line breaks have to come from the message texts
        // themselves.
        text += localTimeText(line.time) + QLatin1Char(' ') + line.text;
    }
    // Set as plain text, so anything in a message that looks like markup is shown as written.
    m_text->setPlainText(text);
}

void LogViewer::clearLog()
{
    // Empties the message store as well as the display. Otherwise the next rebuild would bring the
    // old lines back.
    RecentMessageLog::clear();
    m_text->clear();
}
