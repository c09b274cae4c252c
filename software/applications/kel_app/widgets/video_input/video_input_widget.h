/*
 * Declares a widget that sits between the property model and the per-source panels. The protected
 * handlers take model changes in, while the combo box and the panels send user changes out. The
 * accessors hand out the live child widgets, which remain owned by this widget's object tree.
 */
#pragma once

// The "Video Input" section: the capture sources this computer can capture, the panel of
// the chosen kind, and whether the input is there and the capture keeps up.

#include "binding/abstract_property_widget.h"
#include "templates/translatable_widget.h"

#include <map>

class InputSourceWidget;
class QAbstractItemModel;
class QComboBox;
class QLabel;
class ShrinkWrappedStackedWidget;

namespace VideoInput {
class VideoInputConfigPropertyModel;
}

class VideoInputWidget : public TranslatableWidget<AbstractPropertyWidget>
{
    Q_OBJECT
public:
    VideoInputWidget(VideoInput::VideoInputConfigPropertyModel *model, int supportedSources,
                     QAbstractItemModel *rudarViewports, QAbstractItemModel *ndiSources, QAbstractItemModel *screens,
                     QWidget *parent = nullptr);

    void retranslate() override;

    QComboBox *sourceCombo() const { return m_sources; }
    ShrinkWrappedStackedWidget *panels() const { return m_stack; }
    // Null when the kind is not supported or has no panel; for the second HD-SDI input, ask for
    // the first.
    InputSourceWidget *panel(int kind) const;
    QLabel *statusLabel() const { return m_status; }
    QLabel *rateLabel() const { return m_rate; }

protected:
    void onValueChanged(int propertyId, const QVariant &value) override;
    void onFlagsChanged(int propertyId, AbstractPropertyModel::Flags flags) override;

private:
    InputSourceWidget *currentPanel() const;

    QLabel *m_sourceCaption;
    QComboBox *m_sources;
    ShrinkWrappedStackedWidget *m_stack;
    // Keyed by capture source kind; lookups use find(), so asking for a kind without a panel adds
    // no empty entry.
    std::map<int, InputSourceWidget *> m_panels;
    QLabel *m_statusCaption;
    QLabel *m_status;
    QLabel *m_rateCaption;
    QLabel *m_rate;
};
