/*
 * Shows a crash to the operator and passes button clicks on as signals; saving, sending and ending
 * are left to whoever is connected. The constructor builds the layout but gives the labels and
 * buttons no text. retranslate() sets the fixed texts, and setRestarted() runs it again, while
 * setCrashTime() and showClientInfo() fill in the values beside them. The comment lives only in
 * the editor, and comments() reads it on request.
 */
#include "crash_reporter/crash_report_widget.h"

#include "fonts/fonts.h"
#include "kel_app/main/crash/shared_client_info.h"
#include "kel_app/main/services/controller_model.h"
#include "labels/icon_label.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

// Every child gets this widget as its parent, so Qt deletes them with it.
CrashReportWidget::CrashReportWidget(const QString &serviceAddress, QWidget *parent)
    : TranslatableWidget<Tessella::Dialog>(parent)
    , m_serviceAddress(serviceAddress)
    , m_icon(new IconLabel(this))
    , m_title(new QLabel(this))
    , m_message(new QLabel(this))
    , m_report(new QLabel(this))
    , m_timeLabel(new QLabel(this))
    , m_time(new QLabel(this))
    , m_serialLabel(new QLabel(this))
    , m_serial(new QLabel(this))
    , m_typeLabel(new QLabel(this))
    , m_type(new QLabel(this))
    , m_versionLabel(new QLabel(this))
    , m_version(new QLabel(this))
    , m_commentsLabel(new QLabel(this))
    , m_comments(new QPlainTextEdit(this))
    , m_email(new QPushButton(this))
    , m_save(new QPushButton(this))
    , m_exit(new QPushButton(this))
{
    m_icon->setIcon(style()->standardIcon(QStyle::SP_MessageBoxCritical, nullptr, this));
    m_icon->setIconSize(QSize(24, 24));
    m_title->setFont(Tessella::makeFont(3, 4));
    m_report->setWordWrap(true);
    m_comments->setObjectName(QStringLiteral("comments"));
    m_email->setObjectName(QStringLiteral("email"));
    m_save->setObjectName(QStringLiteral("save"));
    m_exit->setObjectName(QStringLiteral("exit"));

    // The stretch below the icon keeps it at the top of its column, level with the title.
    auto *iconColumn = new QVBoxLayout;
    iconColumn->addWidget(m_icon);
    iconColumn->addStretch();
    auto *grid = new QGridLayout;
    // The icon column spans 8 rows: title, message and report text in rows 0 to 2, then the five
    // label and value pairs in rows 3 to 7. A further pair needs a larger span here.
    grid->addLayout(iconColumn, 0, 0, 8, 1);
    grid->addWidget(m_title, 0, 1, 1, 2);
    grid->addWidget(m_message, 1, 1, 1, 2);
    grid->addWidget(m_report, 2, 1, 1, 2);
    // The order here is the order on screen.
    const std::pair<QLabel *, QWidget *> rows[] = {
        {m_timeLabel, m_time}, {m_serialLabel, m_serial}, {m_typeLabel, m_type},
        {m_versionLabel, m_version}, {m_commentsLabel, m_comments}};
    int row = 3;
    for (const auto &pair : rows) {
        grid->addWidget(pair.first, row, 1, Qt::AlignRight);
        grid->addWidget(pair.second, row, 2);
        ++row;
    }
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_email);
    buttons->addWidget(m_save);
    buttons->addWidget(m_exit);
    // Passing `this` installs the layout on the dialog, and the nested layouts added to it are
    // then owned through it.
    auto *outer = new QVBoxLayout(this);
    outer->addLayout(grid);
    outer->addLayout(buttons);

    connect(m_email, &QPushButton::clicked, this, &CrashReportWidget::sendRequested);
    connect(m_save, &QPushButton::clicked, this, &CrashReportWidget::saveRequested);
    connect(m_exit, &QPushButton::clicked, this, &CrashReportWidget::shutdownRequested);
    // None of the buttons may be triggered by Enter in the comment field.
    for (QPushButton *button : {m_email, m_save, m_exit})
        button->setAutoDefault(false);
}

// Builds each text afresh from m_restarted and m_serviceAddress, so it can run any number of
// times. The crash time, serial number, type, version and typed comment are not touched.
void CrashReportWidget::retranslate()
{
    m_title->setText(tr("Sorry, something went wrong..."));
    m_message->setText(m_restarted
                           ? tr("An error stopped the System Processor application in an earlier run; it has restarted.")
                           : tr("An error has occurred and the System Processor application needs to restart."));
    // The address goes in after translation, so a translated text has to keep the %1.
    m_report->setText(tr("A crash report has been created, which you can save to disk or email to the Zephon "
                         "service department (%1).").arg(m_serviceAddress));
    m_timeLabel->setText(tr("Date & Time:"));
    m_serialLabel->setText(tr("Serial Number:"));
    m_typeLabel->setText(tr("Type:"));
    m_versionLabel->setText(tr("Version:"));
    m_commentsLabel->setText(tr("Comments:"));
    m_email->setText(tr("Email"));
    m_save->setText(tr("Save"));
    m_exit->setText(tr("Exit"));
}

void CrashReportWidget::setRestarted(bool restarted)
{
    // Set before retranslate(), which picks the message by this flag.
    m_restarted = restarted;
    retranslate();
}

void CrashReportWidget::setCrashTime(const QDateTime &time)
{
    // Quoted text is copied as it stands, giving for example "14:05:09 on Monday 3 June" and then
    // the year. An invalid time gives an empty string and leaves the field blank.
    m_time->setText(time.toString(QStringLiteral("hh:mm:ss 'on' dddd d MMMM yyyy")));
}

void CrashReportWidget::showClientInfo(const uint8_t *block)
{
    // The values are copied into the labels once; a later change in the block does not show until
    // this is called again.
    const SharedClientInfo::Contents info = SharedClientInfo::read(block);
    m_serial->setText(info.serialNumber);
    m_type->setText(Platform::deviceTypeName(info.modelCode));
    m_version->setText(Pylon::SoftwareVersion::toString(info.version, false));
}

QString CrashReportWidget::comments() const
{
    return m_comments->toPlainText();
}

void CrashReportWidget::keyPressEvent(QKeyEvent *event)
{
    // Accepted and not passed on: the base class could otherwise dismiss the dialog without
    // shutdownRequested being emitted.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    TranslatableWidget<Tessella::Dialog>::keyPressEvent(event);
}
