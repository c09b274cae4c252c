#pragma once

#include "templates/translatable_widget.h"
#include "window/dialog.h"

#include <QDateTime>

#include <cstdint>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class IconLabel;

// The crash dialog: what happened, when, on which controller, a comment field, and the
// Email, Save and Exit buttons. Escape does not close it: the operator leaves with Exit.
class CrashReportWidget : public TranslatableWidget<Tessella::Dialog>
{
    Q_OBJECT
public:
    explicit CrashReportWidget(const QString &serviceAddress, QWidget *parent = nullptr);

    void setCrashTime(const QDateTime &time);
    // A crash of an earlier run, offered when the application started again: it has restarted.
    void setRestarted(bool restarted);
    void showClientInfo(const uint8_t *block);
    QString comments() const;

    void retranslate() override;

signals:
    void sendRequested();
    void saveRequested();
    void shutdownRequested();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QString m_serviceAddress;
    bool m_restarted = false;
    IconLabel *m_icon;
    QLabel *m_title;
    QLabel *m_message;
    QLabel *m_report;
    QLabel *m_timeLabel;
    QLabel *m_time;
    QLabel *m_serialLabel;
    QLabel *m_serial;
    QLabel *m_typeLabel;
    QLabel *m_type;
    QLabel *m_versionLabel;
    QLabel *m_version;
    QLabel *m_commentsLabel;
    QPlainTextEdit *m_comments;
    QPushButton *m_email;
    QPushButton *m_save;
    QPushButton *m_exit;
};
