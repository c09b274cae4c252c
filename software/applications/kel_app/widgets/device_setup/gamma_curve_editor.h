#pragma once
// The show's named gamma curves: choose the one the display uses, create, delete, rename and
// set the per-channel powers. Every change is an undoable command made while the dialog is
// open; power edits are folded over 50 ms into one command.

#include "window/dialog.h"

#include "show_objects/objects/gamma/gamma_setting.h"

#include <QWidget>

#include <array>
#include <memory>

class BlankableDoubleSpinBox;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QStackedWidget;
class QTimer;
class SortedComboBox;

namespace Archive {
class ArrayTransponder;
struct ArrayChangeSignal;
}

// The three transfer curves of a gamma setting, drawn at 100 %; display only.
class GammaCurveWidget : public QWidget
{
    Q_OBJECT

public:
    explicit GammaCurveWidget(QWidget* parent = nullptr);
    void setPowers(bool linked, double red, double green, double blue);
    bool isLinked() const { return m_linked; }
    const ShowObjects::GammaCurve& curve(int channel) const { return m_curves.at(size_t(channel)); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool m_linked = false;
    std::array<double, 3> m_powers{};
    std::array<ShowObjects::GammaCurve, 3> m_curves{};
};

class GammaCurveEditor : public Tessella::Dialog
{
    Q_OBJECT

public:
    static constexpr int kCommitDelayMs = 50;

    GammaCurveEditor(int32_t gammaSettingId, QWidget* parent = nullptr);
    ~GammaCurveEditor() override;

    int32_t gammaSettingId() const { return m_id; }
    void done(int result) override;
    void commitPendingChange();

    // Slider position of a power: 0.5 at 0 and 6.0 at 55, in steps of 0.1.
    static int sliderPosition(double power);

    SortedComboBox* curveList() const { return m_list; }
    QLineEdit* nameEdit() const { return m_name; }
    QPushButton* newButton() const { return m_new; }
    QPushButton* deleteButton() const { return m_delete; }
    QCheckBox* linkedCheckBox() const { return m_linked; }
    QSlider* slider(int channel) const { return m_sliders.at(size_t(channel)); }
    BlankableDoubleSpinBox* spinBox(int channel) const { return m_spins.at(size_t(channel)); }
    QStackedWidget* pages() const { return m_pages; }
    GammaCurveWidget* curveView() const { return m_view; }

private:
    void fillList();
    void refresh();
    void showPowers(const ShowObjects::GammaSetting& setting);
    bool showsPowersOf(const ShowObjects::GammaSetting& setting) const;
    void onPowerChanged(int channel, double power);
    // A change made: committed once, kCommitDelayMs after the last one.
    void holdChange();
    // The continuing edit (a drag, a typed value) ended: its change is committed at once and
    // the next change is a step of its own.
    void endEdit();
    void dropHeldChange();
    void onCurveChosen(int index);
    void onNameEdited();
    void onCurvesChanged(const Archive::ArrayChangeSignal& change);
    void insertEntry(const QString& name, uint32_t id);
    int rowOf(uint32_t id) const;
    void setAllPowerSignalsBlocked(bool blocked);

    int32_t m_id;
    QTimer* m_commitTimer;
    bool m_changePending = false;
    std::unique_ptr<Archive::ArrayTransponder> m_transponder;
    SortedComboBox* m_list;
    QPushButton* m_new;
    QPushButton* m_delete;
    QLineEdit* m_name;
    QRadioButton* m_simple;
    QRadioButton* m_advanced;
    QStackedWidget* m_pages;
    QWidget* m_simplePage;
    QCheckBox* m_linked;
    std::array<QSlider*, 3> m_sliders{};
    std::array<BlankableDoubleSpinBox*, 3> m_spins{};
    GammaCurveWidget* m_view;
    static int s_selectionSequence;
    // The commits of one continuing edit share it and are one undo step.
    int m_editSequence;
};
