/*
 * Builds a fixed-size window with a logo beside a column of three labels. The constructor creates
 * the labels without text and loads the logo; retranslate() fills in the window title and the
 * label texts, so it has to run after construction and can run again for another language. An
 * event filter on the logo ties its width to its height, and a theme change event loads the
 * picture again.
 */
#include "about_dialog.h"

#include "kel_app/main/build_info.h"
#include "kel_app/main/services/controller_model.h"

#include "events/style_events.h"
#include "fonts/fonts.h"
#include "labels/static_svg_widget.h"
#include "pylon_core/version/software_version.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QVBoxLayout>

static void registerAboutResources()
{
    Q_INIT_RESOURCE(dialogs);
}

AboutDialog::AboutDialog(QWidget *parent)
    : TranslatableWidget<Tessella::Dialog>(parent)
{
    registerAboutResources();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto *outer = new QHBoxLayout;
    outer->setContentsMargins(8, 8, 8, 8);
    layout->addLayout(outer);
    layout->setAlignment(outer, Qt::AlignTop);

    auto *frame = new QFrame(this);
    frame->setFrameShape(QFrame::Box);
    outer->addWidget(frame);
    auto *inner = new QHBoxLayout(frame);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(0);

    m_logo = new StaticSvgWidget(frame);
    // The ignored height keeps the logo's own size hint out of the row, so the texts decide how
    // tall the frame gets. The width of 84 is only a start; eventFilter() replaces it when the
    // height changes.
    m_logo->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    m_logo->setFixedWidth(84);
    m_logo->installEventFilter(this);
    inner->addWidget(m_logo);

    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(8, 0, 8, 8);
    texts->setSpacing(0);
    inner->addLayout(texts, 1);
    m_title = new QLabel(frame);
    m_title->setFont(Tessella::makeFont(3, 4));
    m_version = new QLabel(frame);
    m_revision = new QLabel(frame);
    texts->addWidget(m_title, 1, Qt::AlignTop);
    texts->addSpacing(16);
    texts->addWidget(m_version, 0, Qt::AlignRight | Qt::AlignVCenter);
    texts->addWidget(m_revision, 0, Qt::AlignRight | Qt::AlignVCenter);

    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setInitialSize(QSize(420, 120), Tessella::AtLeast);
    loadLogo();
}

QDate AboutDialog::parseBuildDate(const QString &text)
{
    // The compiler writes English month names, so the C locale reads them whatever language the
    // program runs in.
    return QLocale::c().toDate(text.simplified(), QStringLiteral("MMM d yyyy"));
}

QString AboutDialog::revisionText(const QString &revision, const QString &buildDate, const QString &buildTime,
                                  const QLocale &locale)
{
    const QDate date = parseBuildDate(buildDate);
    const QString dateText = date.isValid() ? locale.toString(date, QStringLiteral("MMMM dd yyyy")) : QString();
    // One call replaces the three markers together, so a percent sign inside a value is not taken
    // for a marker. In English, "Sep  5 2024" comes out as "September 05 2024".
    return tr("Revision %1 %2 %3").arg(revision, dateText, buildTime);
}

void AboutDialog::retranslate()
{
    setWindowTitle(tr("About T6"));
    m_title->setText(tr("%1 System Controller").arg(Platform::currentDeviceTypeName()));
    m_version->setText(
        tr("Version %1").arg(Pylon::SoftwareVersion::toString(Pylon::SoftwareVersion::program(), true)));
    m_revision->setText(revisionText(BuildInfo::commitId(), BuildInfo::buildDate(), BuildInfo::buildTime(), locale()));
}

bool AboutDialog::eventFilter(QObject *watched, QEvent *event)
{
    // The logo stays square at the height of the text column.
    if (watched == m_logo && event->type() == QEvent::Resize) {
        auto *resize = static_cast<QResizeEvent *>(event);
        // Setting the width causes another resize with the same height, and this test ends the
        // chain there. Growing from 84x84 to 84x100 sets the width to 100.
        if (resize->size().height() != resize->oldSize().height())
            m_logo->setFixedWidth(resize->size().height());
    }
    return TranslatableWidget<Tessella::Dialog>::eventFilter(watched, event);
}

void AboutDialog::customEvent(QEvent *event)
{
    if (event->type() == Tessella::ThemeChangeEvent::eventType())
        loadLogo();
    TranslatableWidget<Tessella::Dialog>::customEvent(event);
}

void AboutDialog::loadLogo()
{
    m_logo->load(QStringLiteral("tessella:/images/t6_logo.svg"));
    ++m_logoLoads;
}
