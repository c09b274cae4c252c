// A box opened inside a wait on devices, as the program can open one there (a refusal posted from
// a timer, as the window's refusal listener posts it), is the real box, answered by the
// operator's key or click through the window system: it takes the answer while the wait runs,
// and the wait's work goes on beside it and ends when its work is done, not when the box goes.

#include "composed_program.h"
#include "operator_mouse.h"
#include "support/hang_deadline.h"

#include "kel_app/main/main_window.h"
#include "prompt/prompt.h"
#include "pylon_core/progress/device_wait.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

namespace Operator {
namespace BoxesInWaits {

const QString kTitle = QStringLiteral("Edit Refused");

// The visible box of the case, or null.
QMessageBox *shownBox()
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        auto *box = qobject_cast<QMessageBox *>(top);
        if (box && box->isVisible() && box->windowTitle() == kTitle)
            return box;
    }
    return nullptr;
}

class OperatorBoxesInWaitsTest : public OperatorTest
{
};

TEST_F(OperatorBoxesInWaitsTest, ABoxOpenedInsideAWaitTakesTheOperatorsAnswerAndHoldsNoWork)
{
    window()->show();
    QApplication::setActiveWindow(window());
    // The real boxes, which only the operator answers.
    Pylon::QtPromptHandler real;
    Pylon::Prompt::ScopedHandler useReal(&real);

    for (const bool byKey : {true, false}) {
        SCOPED_TRACE(byKey ? "answered with Return" : "answered with a click on OK");
        // The wait's work: forty steps 50 ms apart, as a device answers block after block.
        constexpr int kSteps = 40;
        QEventLoop loop;
        int steps = 0;
        QElapsedTimer sinceDone;
        QTimer work;
        work.setInterval(50);
        QObject::connect(&work, &QTimer::timeout, [&] {
            if (++steps < kSteps)
                return;
            work.stop();
            sinceDone.start();
            loop.quit();
        });
        MainWindow *w = window();
        QTimer::singleShot(0, w, [w] {
            Pylon::Prompt::warning(w, kTitle, QStringLiteral("The edit was refused."));
        });
        // The operator answers the box once it shows.
        QPointer<QMessageBox> box;
        int shownAt = -1;
        int answeredAt = -1;
        QTimer operatorAnswers;
        operatorAnswers.setInterval(20);
        QObject::connect(&operatorAnswers, &QTimer::timeout, [&] {
            if (!box) {
                if (shownAt >= 0) {
                    answeredAt = steps;
                    operatorAnswers.stop();
                    return;
                }
                box = shownBox();
                if (!box || !box->windowHandle())
                    return;
                shownAt = steps;
                if (byKey) {
                    using Queued = QWindowSystemInterface::AsynchronousDelivery;
                    QWindowSystemInterface::handleKeyEvent<Queued>(box->windowHandle(), QEvent::KeyPress, Qt::Key_Return,
                                                                   Qt::NoModifier);
                    QWindowSystemInterface::handleKeyEvent<Queued>(box->windowHandle(), QEvent::KeyRelease, Qt::Key_Return,
                                                                   Qt::NoModifier);
                } else {
                    QAbstractButton *ok = box->button(QMessageBox::Ok);
                    queueClick(ok, ok->rect().center());
                }
            }
        });
        // A box nobody could answer is closed here, late, so that the case fails instead of hanging.
        QTimer giveUp;
        giveUp.setSingleShot(true);
        QObject::connect(&giveUp, &QTimer::timeout, [&] {
            if (QMessageBox *left = shownBox())
                left->done(QMessageBox::Ok);
        });
        giveUp.start(KelTest::kHangDeadlineMs / 3);
        operatorAnswers.start();
        {
            const Pylon::DeviceWait wait;
            work.start();
            Pylon::DeviceWait::exec(loop);
        }
        const qint64 heldFor = sinceDone.isValid() ? sinceDone.elapsed() : -1;
        giveUp.stop();
        EXPECT_EQ(steps, kSteps) << "the wait's work stopped";
        ASSERT_GE(shownAt, 0) << "the box never showed";
        EXPECT_TRUE(answeredAt >= 0 && answeredAt < kSteps)
            << "the box did not take the operator's answer while the wait ran (shown at step " << shownAt
            << ", gone at step " << answeredAt << ")";
        EXPECT_TRUE(heldFor >= 0 && heldFor < 5000) << "the wait returned " << heldFor << " ms after its work was done";
        EXPECT_TRUE(waitFor([] { return !shownBox(); })) << "the box stays";
    }
}

} // namespace BoxesInWaits
} // namespace Operator
