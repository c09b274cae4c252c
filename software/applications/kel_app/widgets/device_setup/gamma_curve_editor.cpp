/*
 * Edits the show's gamma curves in a modal dialog and draws the result beside the controls. A
 * changed power reaches the drawing at once but is held back from the archive until a timer runs
 * out or the edit ends; commitPendingChange() then sends it as a command. The archive answers
 * through the transponder, and onCurvesChanged() brings the list and controls in line with what is
 * stored. Signals are blocked while the code fills controls, so that showing a curve is not taken
 * for an edit. Sequence numbers decide which commits belong to the same step.
 */
#include "gamma_curve_editor.h"

#include "kel_app/archive_commands/archive_command_functions.h"
#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/archive_transponders.h"
#include "prompt/prompt.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/presets/capture_preset.h"
#include "widgets/blankable_spinbox.h"
#include "widgets/sorted_combo_box.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTimer>

#include <algorithm>

#include <cmath>

// Shared by all editors, so a dialog opened later never reuses a number from an earlier one and
// its commits do not join an old step. The first editor takes 1.
int GammaCurveEditor::s_selectionSequence = 0;

namespace {

// Gives an empty pointer for a negative id, which stands for no curve, and when the show has no
// gamma array. Callers must test the result.
Archive::TypedObjectPtr<ShowObjects::GammaSetting> gammaSetting(int64_t id)
{
    if (id < 0 || !Archive::getArray(ShowObjects::GAMMA_ARRAY_ID))
        return {};
    return Archive::getObject<ShowObjects::GammaSetting>(ShowObjects::GAMMA_ARRAY_ID, id);
}

// Whether a curve other than `id` is named `name`.
bool nameTakenByAnotherCurve(const QString& name, int64_t id)
{
    if (!Archive::getArray(ShowObjects::GAMMA_ARRAY_ID))
        return false;
    // The stored name is trimmed but the argument is not, so callers pass it trimmed. Case counts:
    // "Warm" and "warm" are different names.
    auto it = Archive::ArrayIterator<ShowObjects::GammaSetting>(Archive::iterate(ShowObjects::GAMMA_ARRAY_ID));
    while (it.next()) {
        // Names are compared as the lists show them: a space at either end is not seen.
        if (it.current()->userName.trimmed() == name && int64_t(it.current()->objectId()) != id)
            return true;
    }
    return false;
}

} // namespace

GammaCurveWidget::GammaCurveWidget(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// The tables are computed here and not while painting, so a repaint just reads them. All three are
// rebuilt even when linked, although the drawing then uses the first alone.
void GammaCurveWidget::setPowers(bool linked, double red, double green, double blue)
{
    m_linked = linked;
    m_powers = {red, green, blue};
    for (size_t channel = 0; channel < 3; ++channel)
        ShowObjects::buildGammaCurve(m_powers[channel], m_curves[channel], 100);
    update();
}

// Asks for a square on the longer side, at least 200: a widget of 300 x 240 hints 300 x 300.
QSize GammaCurveWidget::sizeHint() const
{
    const int side = std::max({200, width(), height()});
    return QSize(side, side);
}

void GammaCurveWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The size hint depends on the current size, so the layout has to be told to ask for it again.
    updateGeometry();
    update();
}

void GammaCurveWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The logical window runs from -65545 to 10 in y, and the flip below turns a value v into -v.
    // So 0 is drawn 10 units above the bottom edge and 65535 ends at -65535, 10 units below the
    // top. In x the points 0 to 256 get a similar margin on both sides.
    painter.setWindow(-10, -65545, 277, 65555);
    painter.setWorldTransform(QTransform::fromScale(1, -1));
    const auto draw = [&painter](const ShowObjects::GammaCurve& curve, const QColor& colour) {
        QPen pen(colour, 10, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(pen);
        QPolygonF line;
        // 257 points, indices 0 to 256, so the table must hold at least that many entries.
        for (int i = 0; i < 257; ++i)
            line << QPointF(i, curve[size_t(i)]);
        painter.drawPolyline(line);
    };
    // Linked channels share one power, so the red curve stands for the three.
    if (m_linked) {
        draw(m_curves[0], Qt::black);
        return;
    }
    // Half-transparent, with red painted last, so that curves lying on each other still show
    // through.
    draw(m_curves[2], QColor(0, 0, 255, 128));
    draw(m_curves[1], QColor(0, 255, 0, 128));
    draw(m_curves[0], QColor(255, 0, 0, 128));
}

// Maps a power of 0.5 to 6.0 onto the slider's 0 to 55, in tenths. It is the inverse of the
// slider's handler in the constructor: 2.2 gives 17, and 17 / 10 + 0.5 gives 2.2 again.
int GammaCurveEditor::sliderPosition(double power)
{
    // Rounded: truncating (0.6 - 0.5) x 10 = 0.999... would put 0.6 and 0.7 one step low.
    return int(std::lround((power - 0.5) * 10.0));
}

GammaCurveEditor::GammaCurveEditor(int32_t gammaSettingId, QWidget* parent)
    : Tessella::Dialog(parent), m_id(gammaSettingId), m_editSequence(++s_selectionSequence)
{
    setWindowTitle(tr("Gamma Curve Editor"));
    setModal(true);
    resize(590, 295);

    auto* top = new QGridLayout;
    auto* listLabel = new QLabel(tr("Gamma Curve"), this);
    m_list = new SortedComboBox(this);
    m_new = new QPushButton(tr("New"), this);
    m_delete = new QPushButton(tr("Delete"), this);
    // Return ends a typed power; it must not also make or delete a curve.
    m_new->setAutoDefault(false);
    m_delete->setAutoDefault(false);
    auto* nameLabel = new QLabel(tr("Name"), this);
    m_name = new QLineEdit(this);
    m_name->setMaxLength(32);
    auto* modeLabel = new QLabel(tr("Mode"), this);
    m_simple = new QRadioButton(tr("Basic"), this);
    // Must stay checked although the button is hidden: commitPendingChange() sends powers only
    // while it is.
    m_simple->setChecked(true);
    m_advanced = new QRadioButton(tr("Advanced"), this);
    m_advanced->setEnabled(false);
    for (QLabel* label : {listLabel, nameLabel, modeLabel}) {
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setBuddy(m_list);
    }
    top->addWidget(listLabel, 0, 0);
    top->addWidget(m_list, 0, 1, 1, 2);
    top->addWidget(m_new, 0, 3);
    top->addWidget(m_delete, 0, 4);
    top->addWidget(nameLabel, 1, 0);
    top->addWidget(m_name, 1, 1, 1, 2);
    top->addWidget(modeLabel, 2, 0);
    top->addWidget(m_simple, 2, 1);
    top->addWidget(m_advanced, 2, 2);
    // Basic is the only mode.
    modeLabel->hide();
    m_simple->hide();
    m_advanced->hide();

    m_pages = new QStackedWidget(this);
    m_simplePage = new QWidget(m_pages);
    auto* simple = new QGridLayout(m_simplePage);
    m_linked = new QCheckBox(tr("Link RGB"), m_simplePage);
    simple->addWidget(m_linked, 0, 0, 1, 2);
    const QString names[] = {tr("Red"), tr("Green"), tr("Blue")};
    for (int channel = 0; channel < 3; ++channel) {
        auto* label = new QLabel(names[channel], m_simplePage);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto* slider = new QSlider(Qt::Horizontal, m_simplePage);
        slider->setRange(0, 55);
        slider->setSingleStep(1);
        slider->setPageStep(10);
        slider->setMaximumWidth(256);
        auto* spin = new BlankableDoubleSpinBox(m_simplePage);
        spin->setDecimals(1);
        spin->setMinimum(0.5);
        spin->setMaximum(6.0);
        spin->setSingleStep(0.1);
        spin->setValue(2.2);
        // A typed power counts once it is whole (Return, focus loss): "3" is no step on the
        // way to "3.4" for the devices.
        spin->setKeyboardTracking(false);
        simple->addWidget(label, channel + 1, 0);
        simple->addWidget(slider, channel + 1, 1, 1, 2);
        simple->addWidget(spin, channel + 1, 3);
        m_sliders[size_t(channel)] = slider;
        m_spins[size_t(channel)] = spin;
        // The slider just moves the spin box, whose own signal does the rest. Dragged and typed
        // powers therefore take the same path through onPowerChanged().
        connect(slider, &QSlider::valueChanged, this, [spin](int position) { spin->setValue(position / 10.0 + 0.5); });
        connect(spin, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
                [this, channel](double power) { onPowerChanged(channel, power); });
        // Letting go of the slider, like finishing in the box, commits at once and closes the step
        // without waiting for the timer.
        connect(slider, &QSlider::sliderReleased, this, &GammaCurveEditor::endEdit);
        connect(spin, &QAbstractSpinBox::editingFinished, this, &GammaCurveEditor::endEdit);
    }
    m_pages->addWidget(m_simplePage);
    // An empty page, which refresh() shows when no curve is selected.
    m_pages->addWidget(new QWidget(m_pages));

    m_view = new GammaCurveWidget(this);
    auto* main = new QGridLayout(this);
    main->addLayout(top, 0, 0);
    main->addWidget(m_view, 0, 1, 2, 2);
    main->setColumnStretch(1, 1);
    main->addWidget(m_pages, 1, 0);

    m_commitTimer = new QTimer(this);
    m_commitTimer->setSingleShot(true);
    connect(m_commitTimer, &QTimer::timeout, this, &GammaCurveEditor::commitPendingChange);
    m_transponder = std::make_unique<Archive::ArrayTransponder>(ShowObjects::GAMMA_ARRAY_ID);
    connect(m_transponder.get(), &Archive::ArrayTransponder::arrayChanged, this, &GammaCurveEditor::onCurvesChanged);
    // Commits first, because the notice about the new curve moves the controls to it and drops a
    // held power. The curve gets into the list through onCurvesChanged(), not here.
    connect(m_new, &QPushButton::clicked, this, [this] {
        commitPendingChange();
        ArchiveCommands::createGammaSetting();
    });
    // Here too the held power goes first, so that it is recorded for the curve before the deletion
    // and an undo can bring the curve back with it.
    connect(m_delete, &QPushButton::clicked, this, [this] {
        commitPendingChange();
        ArchiveCommands::deleteGammaSetting(uint32_t(m_id));
    });
    connect(m_list, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &GammaCurveEditor::onCurveChosen);
    connect(m_name, &QLineEdit::editingFinished, this, &GammaCurveEditor::onNameEdited);
    // Connected to clicked, which Qt emits for the user's action and not for setChecked(), so
    // showing a stored curve holds no change.
    connect(m_linked, &QCheckBox::clicked, this, [this](bool linked) {
        m_view->setPowers(linked, m_spins[0]->value(), m_spins[1]->value(), m_spins[2]->value());
        holdChange();
    });

    // Comes last, since refresh() touches nearly every control built above.
    fillList();
}

// Ends the notices while the other members still exist, so none can arrive at a half-destroyed
// dialog.
GammaCurveEditor::~GammaCurveEditor() { m_transponder.reset(); }

// QDialog's accept() and reject() both end here, so closing the dialog either way keeps the last
// change. Interpreting the text comes first: it emits the new power, which holds a change for the
// commit after it.
void GammaCurveEditor::done(int result)
{
    // A power still being typed counts as entered.
    for (BlankableDoubleSpinBox* spin : m_spins)
        if (spin->hasFocus())
            spin->interpretText();
    commitPendingChange();
    Tessella::Dialog::done(result);
}

int GammaCurveEditor::rowOf(uint32_t id) const
{
    for (int row = 0; row < m_list->count(); ++row) {
        const QVariant data = m_list->itemData(row);
        // The type is checked because a row without an id would convert to 0 and pass for curve 0.
        if (data.userType() == QMetaType::UInt && data.toUInt() == id)
            return row;
    }
    return -1;
}

// Puts the entry before the first greater name, or at the end if there is none: "B" goes between
// "A" and "C". This relies on the list being sorted already, by the same plain string order that
// the map in fillList() gives, where "a" comes after "Z".
void GammaCurveEditor::insertEntry(const QString& name, uint32_t id)
{
    QStandardItemModel* items = m_list->itemModel();
    int at = items->rowCount();
    for (int row = 0; row < items->rowCount(); ++row) {
        if (items->item(row)->text() > name) {
            at = row;
            break;
        }
    }
    auto* item = new QStandardItem(name);
    // Stored as an unsigned int on purpose: rowOf() and onCurveChosen() ignore a row whose data
    // has another type.
    item->setData(QVariant::fromValue<uint>(id), Qt::UserRole);
    items->insertRow(at, item);
}

// Appends without clearing, so it is meant for an empty list. The signals are blocked because the
// combo box may make the first row current, and onCurveChosen() would then change the show's gamma
// just by opening the dialog.
void GammaCurveEditor::fillList()
{
    {
        const QSignalBlocker blocker(m_list);
        QMap<QString, uint32_t> byName;
        if (Archive::getArray(ShowObjects::GAMMA_ARRAY_ID)) {
            auto it = Archive::ArrayIterator<ShowObjects::GammaSetting>(Archive::iterate(ShowObjects::GAMMA_ARRAY_ID));
            while (it.next()) {
                // Of several curves with the same name the first one met is listed.
                if (!byName.contains(it.current()->userName))
                    byName.insert(it.current()->userName, uint32_t(it.current()->objectId()));
            }
        }
        for (auto entry = byName.cbegin(); entry != byName.cend(); ++entry) {
            auto* item = new QStandardItem(entry.key());
            item->setData(QVariant::fromValue<uint>(entry.value()), Qt::UserRole);
            m_list->itemModel()->appendRow(item);
        }
    }
    refresh();
}

// A plain switch and not a counter: passing false unblocks even if a caller had blocked before.
// Code that needs the signals blocked must therefore not call a method that ends by unblocking
// them.
void GammaCurveEditor::setAllPowerSignalsBlocked(bool blocked)
{
    for (int channel = 0; channel < 3; ++channel) {
        m_sliders[size_t(channel)]->blockSignals(blocked);
        m_spins[size_t(channel)]->blockSignals(blocked);
    }
}

// Shows the curve m_id in one of three states: -1 is no curve, with blank fields; 0 is a curve
// that can be looked at but not renamed, changed or deleted; a higher id is fully editable.
// Setting the name needs no blocker, as setText() does not emit editingFinished.
void GammaCurveEditor::refresh()
{
    const QSignalBlocker list(m_list);
    const QSignalBlocker simple(m_simple);
    const QSignalBlocker linked(m_linked);
    setAllPowerSignalsBlocked(true);
    if (m_id == -1) {
        m_list->showPlaceholder();
        m_name->clear();
        m_pages->setCurrentIndex(1);
    } else {
        m_list->setCurrentRow(rowOf(uint32_t(m_id)));
        const auto setting = gammaSetting(m_id);
        m_name->setText(setting ? setting->userName : QStringLiteral("???"));
        if (setting && setting->isSimple) {
            m_simple->setChecked(true);
            m_pages->setCurrentIndex(0);
            showPowers(*setting);
        }
    }
    m_delete->setEnabled(m_id != 0);
    m_name->setReadOnly(m_id == 0);
    m_pages->setEnabled(m_id != 0);
    m_name->setEnabled(m_id != -1);
    m_simple->setEnabled(m_id != -1);
    m_view->setEnabled(m_id != -1);
    m_advanced->setEnabled(false);
    m_view->setPowers(m_linked->isChecked(), m_spins[0]->value(), m_spins[1]->value(), m_spins[2]->value());
    setAllPowerSignalsBlocked(false);
}

// Callers block the signals of the link box, sliders and spin boxes.
void GammaCurveEditor::showPowers(const ShowObjects::GammaSetting& setting)
{
    m_linked->setChecked(setting.isLinked);
    const double powers[] = {setting.redPower, setting.greenPower, setting.bluePower};
    for (int channel = 0; channel < 3; ++channel) {
        // Slider and box are both set, because with their signals blocked neither follows the
        // other.
        m_sliders[size_t(channel)]->setValue(sliderPosition(powers[channel]));
        m_spins[size_t(channel)]->setValue(powers[channel]);
    }
}

// Compares exactly, which works for powers that came out of these boxes. A stored 2.25 would be
// rounded to one decimal by the box and count as not shown, which just makes the controls be
// filled again.
bool GammaCurveEditor::showsPowersOf(const ShowObjects::GammaSetting& setting) const
{
    return setting.isLinked == m_linked->isChecked() && setting.redPower == m_spins[0]->value()
        && setting.greenPower == m_spins[1]->value() && setting.bluePower == m_spins[2]->value();
}

// Carries a power from one channel's box to its slider, and to the other two channels when linked.
// The signals are blocked meanwhile, or the moved sliders would write back into the boxes and
// start this method again.
void GammaCurveEditor::onPowerChanged(int channel, double power)
{
    const int position = sliderPosition(power);
    setAllPowerSignalsBlocked(true);
    if (m_linked->isChecked()) {
        // The box the power came from keeps its own text: written over, "3" being typed
        // would become "3.0".
        for (int c = 0; c < 3; ++c) {
            if (c != channel)
                m_spins[size_t(c)]->setValue(power);
            m_sliders[size_t(c)]->setValue(position);
        }
    } else {
        m_sliders[size_t(channel)]->setValue(position);
    }
    setAllPowerSignalsBlocked(false);
    m_view->setPowers(m_linked->isChecked(), m_spins[0]->value(), m_spins[1]->value(), m_spins[2]->value());
    holdChange();
}

// Starting a running timer restarts it, so during a steady drag the commit waits until the power
// has rested for the delay.
void GammaCurveEditor::holdChange()
{
    m_changePending = true;
    m_commitTimer->start(kCommitDelayMs);
}

// The order matters: the held change still goes out under the old number and joins its step, and
// what follows gets a new one.
void GammaCurveEditor::endEdit()
{
    commitPendingChange();
    m_editSequence = ++s_selectionSequence;
}

// The pending flag, not the timer, says whether there is a change: a single-shot timer is no
// longer active when it times out.
void GammaCurveEditor::commitPendingChange()
{
    if (!m_changePending)
        return;
    // Cleared before the command, because the command's change notice comes back to this object
    // while it is still running. Nothing is then left to commit a second time.
    m_changePending = false;
    m_commitTimer->stop();
    if (m_simple->isChecked())
        ArchiveCommands::setGammaSetting(uint32_t(m_id), m_linked->isChecked(), m_spins[0]->value(),
                                         m_spins[1]->value(), m_spins[2]->value(), m_editSequence);
    // A drag goes on while its slider is held: the pauses in it commit into the same step.
    if (std::none_of(m_sliders.begin(), m_sliders.end(), [](const QSlider* slider) { return slider->isSliderDown(); }))
        m_editSequence = ++s_selectionSequence;
}

// The controls go over to another curve: a power held for the one before has no curve left.
void GammaCurveEditor::dropHeldChange()
{
    m_changePending = false;
    m_commitTimer->stop();
}

// Ends the edit before m_id changes; otherwise the held power would be written to the newly chosen
// curve.
void GammaCurveEditor::onCurveChosen(int index)
{
    endEdit();
    const QVariant data = m_list->itemData(index);
    if (data.userType() != QMetaType::UInt)
        return; // the blank placeholder
    m_id = int32_t(data.toUInt());
    // The command below sets gamma and brightness together, so the present brightness is read from
    // preset 0 and passed back. Without that preset or its properties, 0 is passed.
    uint8_t brightness = 0;
    if (Archive::getArray(ShowObjects::CAPTURE_PRESET_ARRAY_ID)) {
        const auto preset = Archive::getObject<ShowObjects::CapturePreset>(ShowObjects::CAPTURE_PRESET_ARRAY_ID, 0);
        if (preset && preset->getGlobalProperties())
            brightness = preset->getGlobalProperties()->maxBrightness;
    }
    // A fresh number for this choice keeps it from merging with the one before.
    ArchiveCommands::setGlobalGammaAndBrightness(brightness, m_id, MergeKey{MergeKey::GammaCurveEditor, ++s_selectionSequence});
    refresh();
}

void GammaCurveEditor::onNameEdited()
{
    // A power still held back is a step of its own before the rename: the rename's change
    // notice cannot record it.
    commitPendingChange();
    const auto setting = gammaSetting(m_id);
    // Stored as the operator sees it: spaces at either end are dropped.
    const QString typed = m_name->text().trimmed();
    // Finishing an edit also happens on mere focus loss, so an unchanged name records nothing.
    // With "Warm" stored, a typed "Warm " just loses its space in the field.
    if (!setting || typed == setting->userName) {
        if (setting && m_name->text() != typed)
            m_name->setText(typed);
        return;
    }
    // A curve is chosen by its name in the lists: a name another curve has, or none, would leave
    // one of them out of reach. The field shows the kept name before the message, so that the
    // focus the message takes ends no second edit.
    const bool empty = typed.isEmpty();
    if (empty || nameTakenByAnotherCurve(typed, m_id)) {
        m_name->setText(setting->userName);
        Pylon::Prompt::warning(this, tr("Gamma Curve Editor"),
                               empty ? tr("A gamma curve needs a name.")
                                     : tr("There is already a gamma curve named \"%1\". Choose another name.").arg(typed));
        return;
    }
    m_name->setText(typed);
    // The list is not touched here; the notice of this command moves the entry.
    ArchiveCommands::setGammaSettingName(uint32_t(m_id), typed);
}

// The notice comes from inside a step's commit, where nothing can be recorded: the controls
// show the show's curves and commit nothing. A power still held back for the edited curve
// stays held, and its timer commits it after that step.
void GammaCurveEditor::onCurvesChanged(const Archive::ArrayChangeSignal& change)
{
    if (!change.changes)
        return;
    for (const auto& [id, objectChange] : *change.changes) {
        // Adding or removing a row can change the current index, and onCurveChosen() would then
        // send a command from inside the notice.
        const QSignalBlocker blocker(m_list);
        // A new object with no old one is a curve just made, or one brought back by an undo. It
        // becomes the selected curve.
        if (objectChange.newObject && !objectChange.oldObject) {
            dropHeldChange();
            const auto setting = Archive::objectCast<ShowObjects::GammaSetting>(objectChange.newObject);
            insertEntry(setting ? setting->userName : QString(), id);
            m_id = int32_t(id);
            refresh();
        } else if (objectChange.oldObject && !objectChange.newObject) {
            dropHeldChange();
            const int row = rowOf(id);
            if (row >= 0)
                m_list->removeItem(row);
            // Falls back to curve 0, the one for which refresh() disables deletion.
            m_id = 0;
            refresh();
        } else if (objectChange.oldObject && objectChange.newObject) {
            const auto before = Archive::objectCast<ShowObjects::GammaSetting>(objectChange.oldObject);
            const auto after = Archive::objectCast<ShowObjects::GammaSetting>(objectChange.newObject);
            if (!before || !after)
                continue;
            // The edited curve changed under the controls (an undo or a redo); the editor's own
            // commit shows already.
            if (int64_t(id) == m_id && after->isSimple && !m_changePending && !showsPowersOf(*after)) {
                const QSignalBlocker linked(m_linked);
                setAllPowerSignalsBlocked(true);
                showPowers(*after);
                setAllPowerSignalsBlocked(false);
                // Redrawn by hand, since the blocked boxes did not report their new powers to
                // onPowerChanged().
                m_view->setPowers(m_linked->isChecked(), m_spins[0]->value(), m_spins[1]->value(), m_spins[2]->value());
            }
            if (before->userName == after->userName)
                continue;
            // The entry is taken out and inserted again because a new name can change its place:
            // "Cool" renamed to "Warm" moves behind "Neutral". The id stays the same, so the row
            // is found by it afterwards.
            const int row = rowOf(id);
            if (row >= 0)
                m_list->removeItem(row);
            insertEntry(after->userName, id);
            m_list->setCurrentRow(rowOf(id));
        }
    }
}
