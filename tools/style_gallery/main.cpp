// Renders every control the style draws in each state, and the toolkit's own panels, in the
// Dark and Light themes at the screen's DPI (run with QT_FONT_DPI=144 on the offscreen
// platform, or under Xvfb -dpi 144) into PNG files. Beside each image a text file names the
// rectangles (x y width height, image pixels) that tests probe.

#include "sections/group_section_box.h"
#include "state_cell.h"
#include "theme/apply_theme.h"
#include "icons/style_icons.h"
#include "sections/group_sub_section_box.h"
#include "sections/small_widgets.h"
#include "widgets/blankable_spinbox.h"
#include "widgets/card_button.h"
#include "widgets/log_viewer.h"
#include "widgets/password_edit.h"
#include "widgets/popup_progress_widget.h"
#include "widgets/rotation_anchor_selector.h"
#include "widgets/scaling_slider.h"
#include "widgets/sorted_combo_box.h"

#include <QApplication>
#include <QCheckBox>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItem>
#include <QSlider>
#include <QTabWidget>
#include <QStandardItemModel>
#include <QTableView>
#include <QTextStream>
#include <QTreeView>

#include <cstdio>

namespace {

// One row of the page per entry, in this order. A control added to the enum gets no row, and so no
// region in the text file, until it is listed here too.
const GalleryControl allControls[] = {
    GalleryControl::PushButton, GalleryControl::DefaultButton, GalleryControl::ToolButton,
    GalleryControl::CheckBox, GalleryControl::PartialCheckBox, GalleryControl::RadioButton,
    GalleryControl::LineEdit, GalleryControl::SpinBox, GalleryControl::ComboBox, GalleryControl::Slider,
    GalleryControl::ScrollBar, GalleryControl::ProgressBar, GalleryControl::Tab, GalleryControl::Header,
    GalleryControl::MenuItem, GalleryControl::ItemViewItem};
// The column of a state comes from its enum value, not from its place here: Rest is column 1 and
// Disabled column 6.
const GalleryState allStates[] = {GalleryState::Rest, GalleryState::Hovered, GalleryState::Pressed,
                                  GalleryState::Checked, GalleryState::Focused, GalleryState::Disabled};

// Four fixtures with 256, 512, 768 and 1024 pixels, each with one child row. The table shows just
// the four top rows, while the tree shows the children as well. The model belongs to the given
// parent.
QStandardItemModel *sampleModel(QObject *parent)
{
    auto *model = new QStandardItemModel(0, 2, parent);
    model->setHorizontalHeaderLabels({QStringLiteral("Fixture"), QStringLiteral("Pixels")});
    for (int i = 0; i < 4; ++i) {
        auto *name = new QStandardItem(QStringLiteral("Panel %1").arg(i + 1));
        name->appendRow({new QStandardItem(QStringLiteral("Layer")), new QStandardItem(QStringLiteral("64"))});
        model->appendRow({name, new QStandardItem(QString::number(256 * (i + 1)))});
    }
    return model;
}

// Builds the page row by row, with "row" as the running grid line. The page has no parent, so the
// caller must delete it; the widgets put into the grid become its children and go with it. Setting
// an object name here is what makes a widget appear in the region file.
QWidget *buildPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("page"));
    page->setAutoFillBackground(true);
    auto *grid = new QGridLayout(page);
    int row = 0;
    for (const GalleryState state : allStates)
        grid->addWidget(new QLabel(QString::fromLatin1(stateName(state))), row, 1 + int(state));
    ++row;
    for (const GalleryControl control : allControls) {
        grid->addWidget(new QLabel(QString::fromLatin1(controlName(control))), row, 0);
        for (const GalleryState state : allStates) {
            auto *cell = new StateCell(control, state);
            // The minimum keeps the layout from squeezing a cell below its DPI-scaled size, which
            // the probe test compares with the region's height.
            cell->setMinimumSize(cell->sizeHint());
            grid->addWidget(cell, row, 1 + int(state));
        }
        ++row;
    }

    // A plain child widget paints nothing of its own, so this region shows the page's window
    // background.
    auto *blank = new QWidget;
    blank->setObjectName(QStringLiteral("window_blank"));
    blank->setMinimumSize(40, 20);
    grid->addWidget(blank, row, 0);
    auto *disabled = new QLabel(QStringLiteral("Disabled text"));
    disabled->setObjectName(QStringLiteral("disabled_label"));
    // Large bold strokes have pixels wholly inside the glyphs, which carry the exact text colour.
    // Small antialiased text might offer blended colours alone, and a search for the exact colour
    // would fail.
    QFont big = disabled->font();
    big.setPointSizeF(big.pointSizeF() * 2.5);
    big.setWeight(QFont::Bold);
    disabled->setFont(big);
    disabled->setEnabled(false);
    grid->addWidget(disabled, row, 1, 1, 2);
    auto *check = new QCheckBox(QStringLiteral("Checked"));
    check->setObjectName(QStringLiteral("real_check_box"));
    check->setChecked(true);
    grid->addWidget(check, row, 3);
    auto *edit = new QLineEdit(QStringLiteral("Line edit"));
    grid->addWidget(edit, row, 4);
    auto *button = new QPushButton(QStringLiteral("Push button"));
    grid->addWidget(button, row, 5);
    auto *slider = new QSlider(Qt::Horizontal);
    // Within the slider's default range of 0 to 99, so the handle stands at about a third.
    slider->setValue(30);
    grid->addWidget(slider, row, 6);
    ++row;

    // Views do not take ownership of a model. The page owns this one, and the table and the tree
    // share it.
    auto *model = sampleModel(page);
    auto *table = new QTableView;
    table->setModel(model);
    table->setAlternatingRowColors(true);
    table->setMinimumHeight(140);
    grid->addWidget(table, row, 0, 1, 3);
    auto *tree = new QTreeView;
    tree->setModel(model);
    // Expanding works on the rows present now, so it has to follow setModel.
    tree->expandAll();
    tree->setAlternatingRowColors(true);
    tree->setMinimumHeight(140);
    grid->addWidget(tree, row, 3, 1, 2);

    auto *section = new GroupSectionBox;
    section->setTitle(QStringLiteral("Section box"));
    section->setWidget(new QLabel(QStringLiteral("Content")));
    section->setFramed(true);
    grid->addWidget(section, row, 5, 1, 2);
    ++row;

    // The toolkit's own widgets.
    auto *spin = new BlankableDoubleSpinBox;
    spin->setRange(0, 100);
    spin->setValue(42.5);
    grid->addWidget(spin, row, 0);
    auto *blankSpin = new BlankableSpinBox;
    blankSpin->setBlank(true);
    grid->addWidget(blankSpin, row, 1);
    auto *scaling = new ScalingSlider(Qt::Horizontal);
    scaling->setRange(50, 150);
    scaling->deadZone = 15;
    scaling->setValue(100);
    grid->addWidget(scaling, row, 2);
    auto *sorted = new SortedComboBox;
    // The names are added with "Gamma 10" ahead of "Gamma 2", the pair on which plain text order
    // and numeric order differ. The sort is asked of the proxy, after all the rows are in.
    for (const char *name : {"Gamma 10", "Gamma 2", "Linear"})
        sorted->itemModel()->appendRow(new QStandardItem(QString::fromLatin1(name)));
    sorted->proxy()->sort(0);
    grid->addWidget(sorted, row, 3);
    auto *password = new PasswordEdit;
    password->lineEdit()->setText(QStringLiteral("secret"));
    grid->addWidget(password, row, 4);
    grid->addWidget(new RotationAnchorSelector, row, 5);
    grid->addWidget(new PopupProgressWidget, row, 6);
    ++row;
    auto *card = new Tessella::CardButton(Tessella::styleIcon(Tessella::ArrowRight));
    card->setText(QStringLiteral("New show"));
    card->setDetailText(QStringLiteral("Start from an empty show"));
    grid->addWidget(card, row, 0, 1, 2);
    const NotifyLabel::Kind kinds[] = {NotifyLabel::None, NotifyLabel::Success, NotifyLabel::Warning, NotifyLabel::Error};
    // The card fills columns 0 and 1, so the four notes take columns 2 to 5 and leave column 6 to
    // the value label.
    for (int i = 0; i < 4; ++i) {
        auto *note = new NotifyLabel(kinds[i]);
        note->setText(QStringLiteral("Notification %1").arg(i));
        grid->addWidget(note, row, 2 + i);
    }
    auto *value = new ValueDisplayLabel;
    value->setText(QStringLiteral("12.5 W"));
    grid->addWidget(value, row, 6);
    ++row;
    auto *tabs = new QTabWidget;
    // Twelve tabs and the corner button share at most 420 pixels, less than 35 a tab, so the bar
    // is short of room for its labels.
    for (int i = 1; i <= 12; ++i)
        tabs->addTab(new QLabel(QStringLiteral("Page %1").arg(i)), QStringLiteral("Tab %1").arg(i));
    tabs->setCornerWidget(new QPushButton(QStringLiteral("+")));
    tabs->setMaximumWidth(420);
    grid->addWidget(tabs, row, 3, 1, 4);
    auto *sub = new GroupSubSectionBox;
    sub->setTitle(QStringLiteral("Sub-section box"));
    sub->setWidget(new QLabel(QStringLiteral("Content")));
    grid->addWidget(sub, row, 0, 1, 3);
    ++row;

    auto *log = new LogViewer;
    log->setMinimumHeight(180);
    grid->addWidget(log, row, 0, 1, 7);
    return page;
}

// Writes one theme's image and region file, and returns false when the image cannot be saved or
// the region file cannot be opened. The theme is applied before the page is built, so the widgets
// are created under it. The page is then sized, shown and given a round of events, so that the
// layout has settled before the picture is taken and the rectangles are read.
bool render(const QString &folder, Tessella::Theme theme)
{
    Tessella::applyTheme(theme);
    QWidget *page = buildPage();
    page->resize(page->sizeHint()); // not bounded by the screen as adjustSize would be
    page->show();
    QApplication::processEvents();
    // The DPI in the file name is the one the page really has. The probe test builds the same
    // name, such as gallery_dark_144dpi, from the DPI it asked for.
    const int dpi = page->logicalDpiY();
    const QString base = QStringLiteral("%1/gallery_%2_%3dpi")
                             .arg(folder, theme == Tessella::Theme::Light ? QStringLiteral("light") : QStringLiteral("dark"))
                             .arg(dpi);
    const QImage image = page->grab().toImage();
    bool ok = image.save(base + QStringLiteral(".png"));
    QFile regions(base + QStringLiteral(".txt"));
    // After a failed save the region file is not opened at all, since && stops there.
    ok = ok && regions.open(QIODevice::WriteOnly | QIODevice::Text);
    QTextStream out(&regions);
    // Widget geometry is in logical pixels and the image in device pixels. With a page 1000 wide
    // and an image 2000 wide the ratio is 2, and x = 10 is written as 20.
    const double ratio = image.width() / double(page->width());
    for (QWidget *child : page->findChildren<QWidget *>()) {
        // Names starting with "qt_" belong to Qt's internal children, such as the parts of a tab
        // widget. The remaining names must hold no spaces, because a space separates the fields of
        // a line.
        if (child->objectName().isEmpty() || child->objectName().startsWith(QLatin1String("qt_")))
            continue;
        // findChildren also returns nested widgets, whose own position is relative to their
        // parent, hence the mapping to the page.
        const QRect r(child->mapTo(page, QPoint(0, 0)), child->size());
        out << child->objectName() << ' ' << int(r.x() * ratio) << ' ' << int(r.y() * ratio) << ' '
            << int(r.width() * ratio) << ' ' << int(r.height() * ratio) << '\n';
    }
    delete page;
    if (ok)
        std::printf("%s.png\n", qPrintable(base));
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    Tessella::registerResources();
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Renders the style's controls into PNG files."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("out"), QStringLiteral("Folder for the images."), QStringLiteral("folder"),
                      QStringLiteral(".")});
    parser.addOption({QStringLiteral("theme"), QStringLiteral("dark, light or both."), QStringLiteral("theme"),
                      QStringLiteral("both")});
    // Handles --help and unknown options itself and ends the program there.
    parser.process(app);
    const QString folder = parser.value(QStringLiteral("out"));
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "style_gallery: cannot make the folder %s\n", qPrintable(folder));
        return 1;
    }
    const QString theme = parser.value(QStringLiteral("theme"));
    if (theme != QLatin1String("dark") && theme != QLatin1String("light") && theme != QLatin1String("both")) {
        std::fprintf(stderr, "style_gallery: unknown theme %s (dark, light or both)\n", qPrintable(theme));
        return 1;
    }
    bool ok = true;
    // "both" passes this test and the next one. render stands left of &&, so the second theme is
    // still rendered after the first has failed, and the failure is kept in ok.
    if (theme != QLatin1String("light"))
        ok = render(folder, Tessella::Theme::Dark) && ok;
    if (theme != QLatin1String("dark"))
        ok = render(folder, Tessella::Theme::Light) && ok;
    if (!ok)
        std::fprintf(stderr, "style_gallery: could not write the images into %s\n", qPrintable(folder));
    return ok ? 0 : 1;
}
