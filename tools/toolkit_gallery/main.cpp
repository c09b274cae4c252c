// Shows one of the toolkit's frameless windows (a dialog, a wizard or a message box) holding
// the widget library's editors, for checks under a real window manager. Not shipped.
//
//   toolkit_gallery --window dialog|wizard|messagebox [--quit-after ms]
//
// The window's title is "Toolkit Gallery <kind>", so scripts can find it.

#include "buttons/colour_button.h"
#include "input/clamping_spin_box.h"
#include "input/delta_spin_box.h"
#include "input/ip_address_edit.h"
#include "input/pylon_slider.h"
#include "input/slider_spin_box_helper.h"
#include "labels/elided_label.h"
#include "platform/frameless_platform.h"
#include "theme/apply_theme.h"
#include "window/dialog.h"
#include "window/window.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFormLayout>
#include <QMessageBox>
#include <QSpinBox>
#include <QTimer>
#include <QWizardPage>

#include <cstdio>

namespace {

// Builds the form shared by the dialog and the wizard page. The panel belongs to the given parent
// and the editors to the panel, so closing the window frees them all.
QWidget *editors(QWidget *parent)
{
    auto *panel = new QWidget(parent);
    auto *form = new QFormLayout(panel);
    form->addRow(QStringLiteral("Name"), new ElidedLabel(QStringLiteral("Stage left, upper row of LED tiles, controller 3"), panel));
    auto *address = new IPAddressEdit(0x0A000011, panel);
    form->addRow(QStringLiteral("Address"), address);
    auto *multicast = new IPAddressEdit(0xEF000001, panel);
    multicast->setFlag(IPAddressEdit::Multicast, true);
    form->addRow(QStringLiteral("Group"), multicast);
    auto *slider = new PylonSlider(panel);
    auto *spin = new ClampingSpinBox(panel);
    auto *helper = new SliderSpinBoxHelper(slider, spin, panel);
    // The range goes in before the value, so 40 is set against 0 to 100 and not against whatever
    // range the helper began with.
    helper->setRange({0, 100});
    helper->setValue(40);
    form->addRow(QStringLiteral("Brightness"), slider);
    form->addRow(QString(), spin);
    auto *delta = new DeltaSpinBox(panel);
    delta->setMode(DeltaSpinBox::Delta);
    form->addRow(QStringLiteral("Offset"), delta);
    auto *colour = new ColourButton(panel);
    RGBData translucent;
    translucent.red = 40;
    translucent.green = 120;
    translucent.blue = 220;
    // An alpha below 255 gives the button a partly transparent colour to show.
    translucent.alpha = 140;
    translucent.mask = RGBData::kAllSet;
    colour->setColour(translucent);
    form->addRow(QStringLiteral("Colour"), colour);
    return panel;
}

// Shared by the dialog and the wizard; the message box keeps its own flags.
constexpr Qt::WindowFlags kResizableWindow =
    Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint;

} // namespace

// Returns 2 for an unknown window kind and otherwise the event loop's result. Each branch only
// builds its window; title, deletion and showing are common to all three and follow below.
int main(int argc, char **argv)
{
    Tessella::setDontCreateNativeSiblings();
    Tessella::registerResources();
    QApplication app(argc, argv);
    // Applied after the application object exists and before any window is built, so the editors
    // are created under the dark theme.
    Tessella::applyTheme(Tessella::Theme::Dark);

    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption kindOption(QStringLiteral("window"), QStringLiteral("dialog, wizard or messagebox"),
                                  QStringLiteral("kind"), QStringLiteral("dialog"));
    QCommandLineOption quitOption(QStringLiteral("quit-after"), QStringLiteral("Quit after this many ms"),
                                  QStringLiteral("ms"));
    parser.addOption(kindOption);
    parser.addOption(quitOption);
    // Handles --help and unknown options itself by ending the process, so the code below sees only
    // valid option names.
    parser.process(app);
    const QString kind = parser.value(kindOption);

    QWidget *shown = nullptr;
    if (kind == QLatin1String("dialog")) {
        auto *dialog = new Tessella::Dialog(nullptr, kResizableWindow);
        auto *layout = new QVBoxLayout(dialog);
        layout->addWidget(editors(dialog));
        dialog->setInitialSize(QSize(520, 400), Tessella::Preferred);
        shown = dialog;
    } else if (kind == QLatin1String("wizard")) {
        auto *wizard = new Tessella::Wizard(nullptr, kResizableWindow);
        auto *page = new QWizardPage;
        page->setTitle(QStringLiteral("Editors"));
        auto *layout = new QVBoxLayout(page);
        layout->addWidget(editors(page));
        // The page was created without a parent; the wizard takes ownership of it here.
        wizard->addPage(page);
        wizard->setInitialSize(QSize(560, 460), Tessella::Preferred);
        shown = wizard;
    } else if (kind == QLatin1String("messagebox")) {
        // The title is left empty because setWindowTitle() below sets it for every kind.
        auto *box = new QMessageBox(QMessageBox::Information, QString(), QStringLiteral("The show was saved."),
                                    QMessageBox::Ok);
        box->setInformativeText(QStringLiteral("Every controller received the new layout."));
        // The style gives plain dialogs their window when it polishes them; asking again is harmless.
        Tessella::Window::forPolishedWidget(box);
        shown = box;
    } else {
        std::fprintf(stderr, "toolkit_gallery: unknown window kind '%s'\n", qPrintable(kind));
        return 2;
    }
    shown->setWindowTitle(QStringLiteral("Toolkit Gallery %1").arg(kind));
    // The windows have no parent and nothing else deletes them, so closing has to.
    shown->setAttribute(Qt::WA_DeleteOnClose);
    shown->show();
    // Reported once the event loop has handled the window manager's first events for the
    // window, so a driving script knows the window is ready for input.
    QTimer::singleShot(500, shown, [shown, kind] {
        // The window is also the timer's context object: if it is closed and deleted within the
        // 500 ms, this never runs and the pointer is not used.
        std::printf("shown %s frameless=%d\n", qPrintable(kind), Tessella::Window::isManaged(shown) ? 1 : 0);
        std::fflush(stdout);
    });

    // Without the option the window stays until it is closed. Text that is no number becomes 0 and
    // quits as soon as the loop runs; a value such as 200 quits before the "shown" line is
    // printed.
    if (parser.isSet(quitOption))
        QTimer::singleShot(parser.value(quitOption).toInt(), &app, &QApplication::quit);
    return app.exec();
}
