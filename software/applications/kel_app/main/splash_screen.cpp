/*
 * Shows the start-up's progress while the start-up itself holds the GUI thread. Reports come in
 * through the progress reporter, which calls back with the splash as its context; showProgress
 * then updates the bar and the label and runs pending events so that they are painted. An event
 * filter on the application watches windows come and go: a modal window hides the splash, and the
 * end of the last one brings it back. m_steppedAside tells this hiding from the owner's own, which
 * is why setVisible and closeEvent clear it.
 */
#include "kel_app/main/splash_screen.h"

#include "kel_app/main/build_info.h"
#include "fonts/fonts.h"
#include "labels/static_svg_widget.h"
#include "pylon_core/geometry/alignment.h"
#include "pylon_core/version/software_version.h"
#include "events/style_events.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <limits>

const char *const SplashScreen::kProductLogo = "tessella:/images/t6_logo.svg";
const char *const SplashScreen::kMakerLogo = "tessella:/images/zephon_logo.svg";

namespace {

// Paints what changed while the start-up holds the GUI thread; clicks and keys wait.
void paintPending()
{
    // Timers and posted events run here too, not only paints, so code called from them can
    // re-enter the caller in the middle of the start-up.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

} // namespace

SplashScreen::SplashScreen()
    : TranslatableWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_progress(&SplashScreen::onProgress, nullptr, this)
{
    // The layout comes first, because updateLogos loads into the widgets it creates.
    buildLayout();
    setAutoFillBackground(true);
    updateLogos();
    // A filter on the application sees the events of the GUI thread's objects, so windows need not
    // be made known to the splash. The QApplication must exist by now.
    qApp->installEventFilter(this);
}

SplashScreen::~SplashScreen() = default;

void SplashScreen::onProgress(uint64_t value, uint64_t maximum, void *context)
{
    static_cast<SplashScreen *>(context)->showProgress(value, maximum);
}

void SplashScreen::showProgress(uint64_t value, uint64_t maximum)
{
    constexpr uint64_t limit = uint64_t(std::numeric_limits<int>::max());
    // The range is set before the value because QProgressBar ignores a value outside its range.
    // Both are capped at the largest int, so the casts cannot overflow. The label takes the bar's
    // own text: 50 of 200 reads 25%, and a maximum of 0 gives an empty text.
    m_bar->setMaximum(int(std::min(maximum, limit)));
    m_bar->setValue(int(std::min(value, limit)));
    m_percentage->setText(m_bar->text());
    paintPending();
}

void SplashScreen::buildLayout()
{
    auto *stack = new QStackedLayout(this);
    // StackAll keeps both layers visible at once, so the product logo shows through the empty
    // parts of the foreground; the current widget is the one on top.
    stack->setStackingMode(QStackedLayout::StackAll);

    auto *foreground = new QWidget(this);
    auto *front = new QVBoxLayout(foreground);
    front->setContentsMargins(0, 0, 0, 0);
    front->setSpacing(0);
    front->addStretch(1);
    m_percentage = new QLabel(foreground);
    m_percentage->setAlignment(Qt::AlignCenter);
    m_percentage->setFont(Tessella::makeFont(2, 4));
    front->addWidget(m_percentage);
    m_bar = new QProgressBar(foreground);
    m_bar->setAutoFillBackground(true);
    m_bar->setFixedWidth(205);
    m_bar->setMinimum(0);
    m_bar->setAlignment(Qt::AlignCenter);
    m_bar->setTextVisible(false);
    front->addWidget(m_bar, 0, Qt::AlignCenter);
    front->addSpacing(42);
    m_makerLogo = new StaticSvgWidget(foreground);
    m_makerLogo->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    front->addWidget(m_makerLogo, 0, Qt::AlignCenter);
    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(0, 3, 0, 3);
    m_version = new QLabel(foreground);
    m_revision = new QLabel(foreground);
    m_notice = new QLabel(foreground);
    for (QLabel *label : {m_version, m_revision, m_notice}) {
        label->setAlignment(Qt::AlignCenter);
        texts->addWidget(label);
    }
    front->addLayout(texts);

    auto *background = new QWidget(this);
    auto *back = new QVBoxLayout(background);
    back->setContentsMargins(0, 0, 0, 0);
    m_productLogo = new StaticSvgWidget(background);
    // Shows the artwork from y = 27 down to 420 (27 + 393) and leaves out the strip above it.
    m_productLogo->setViewBox(QRectF(0, 27, 420, 393));
    back->addWidget(m_productLogo);
    back->addStretch(1);

    stack->addWidget(foreground);
    stack->addWidget(background);
    stack->setCurrentWidget(foreground);
}

void SplashScreen::updateLogos()
{
    m_productLogo->load(QString::fromLatin1(kProductLogo));
    m_makerLogo->load(QString::fromLatin1(kMakerLogo));
}

void SplashScreen::retranslate()
{
    m_version->setText(
        tr("Version %1").arg(Pylon::SoftwareVersion::toString(Pylon::SoftwareVersion::program(), true)));
    m_revision->setText(
        tr("Revision %1 %2 %3").arg(BuildInfo::commitId(), BuildInfo::buildDate(), BuildInfo::buildTime()));
    // The notice's year is the last four characters of the build date, so that date must end with
    // the year.
    const QString date = BuildInfo::buildDate();
    m_notice->setText(tr("%1 %2 Zephon Rorovedurori. All rights reserved.")
                          .arg(QString::fromUtf8("\xC2\xA9"), date.right(4)));
    paintPending();
}

void SplashScreen::customEvent(QEvent *event)
{
    // The logo names stay the same across themes, but may then lead to other files, so both are
    // loaded again.
    if (event->type() == Tessella::ThemeChangeEvent::eventType())
        updateLogos();
    TranslatableWidget::customEvent(event);
}

void SplashScreen::setVisible(bool visible)
{
    // Shown or closed by its owner: a question that ends later does not bring it back.
    m_steppedAside = false;
    TranslatableWidget::setVisible(visible);
    paintPending();
}

void SplashScreen::closeEvent(QCloseEvent *event)
{
    // Closed while it made way for a question: already hidden, so setVisible does not run.
    m_steppedAside = false;
    TranslatableWidget::closeEvent(event);
}

bool SplashScreen::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if ((type == QEvent::Show || type == QEvent::Hide) && watched != this && watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(watched);
        if (widget->isWindow()) {
            // A hidden window is not tested for being modal: questionHidden ignores those that
            // were not recorded.
            if (type == QEvent::Show && widget->isModal())
                questionShown(widget);
            else if (type == QEvent::Hide)
                questionHidden(widget);
        }
    }
    return TranslatableWidget::eventFilter(watched, event);
}

void SplashScreen::stayUntilClosed()
{
    // Later questions are no longer recorded. One recorded before this call still brings the
    // splash back when it ends.
    m_staysUntilClosed = true;
    if (m_steppedAside && m_questions.isEmpty()) {
        m_steppedAside = false;
        TranslatableWidget::setVisible(true);
        paintPending();
    }
}

void SplashScreen::questionShown(QWidget *question)
{
    if (m_staysUntilClosed)
        return;
    // A window can get several Show events; it is recorded once.
    if (m_questions.contains(question))
        return;
    m_questions.append(question);
    // A splash that is not visible is not marked as stepped aside, so the end of the question does
    // not show a window its owner had hidden. With a second question the mark from the first
    // stays.
    if (isVisible()) {
        // The base's own hide: the owner did not close the splash, it only makes way.
        TranslatableWidget::setVisible(false);
        m_steppedAside = true;
    }
}

void SplashScreen::questionHidden(QWidget *question)
{
    if (!m_questions.removeAll(question))
        return;
    // A question destroyed without a Hide event leaves a null pointer behind, which would keep the
    // list from ever becoming empty.
    m_questions.removeAll(nullptr);
    if (m_questions.isEmpty() && m_steppedAside) {
        m_steppedAside = false;
        TranslatableWidget::setVisible(true);
        paintPending();
    }
}

void SplashScreen::showEvent(QShowEvent *event)
{
    TranslatableWidget::showEvent(event);
    adjustSize();
    const QScreen *screen = this->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // At least 420 x 400: a layout of 380 x 450 becomes 420 x 450. This runs at each show, so the
    // splash is centred again after it stepped aside.
    const QSize size = this->size().expandedTo(QSize(420, 400));
    setGeometry(screen ? Pylon::alignRect(Qt::AlignCenter, size, screen->geometry()) : QRect(QPoint(0, 0), size));
}

void registerSplashResources()
{
    // Without this reference the linker may drop the resources of a static library. The macro must
    // be used outside any namespace, and the call must come before the first splash loads its
    // logos.
    Q_INIT_RESOURCE(splash);
    // The product logo is the about dialog's.
    Q_INIT_RESOURCE(dialogs);
}
