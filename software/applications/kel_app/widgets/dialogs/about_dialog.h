#pragma once

// Which program and which build is running: the logo, the controller model, the version and the
// build's revision, date and time. Closed through its title bar.

#include "templates/translatable_widget.h"
#include "window/dialog.h"

#include <QDate>
#include <QLocale>

class QLabel;
class StaticSvgWidget;

class AboutDialog : public TranslatableWidget<Tessella::Dialog>
{
    Q_OBJECT
public:
    explicit AboutDialog(QWidget *parent = nullptr);

    // The compiler's date text ("Sep  5 2024", blanks collapsed first); invalid when unreadable.
    static QDate parseBuildDate(const QString &text);
    // "Revision <id> <date in the locale's long month form> <time>"; an unreadable date is empty.
    static QString revisionText(const QString &revision, const QString &buildDate, const QString &buildTime,
                                const QLocale &locale);

    void retranslate() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    StaticSvgWidget *logo() const { return m_logo; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *versionLabel() const { return m_version; }
    QLabel *revisionLabel() const { return m_revision; }
    // How often the logo was loaded; the theme change reloads it.
    int logoLoads() const { return m_logoLoads; }

protected:
    void customEvent(QEvent *event) override;

private:
    void loadLogo();

    StaticSvgWidget *m_logo;
    QLabel *m_title;
    QLabel *m_version;
    QLabel *m_revision;
    int m_logoLoads = 0;
};
