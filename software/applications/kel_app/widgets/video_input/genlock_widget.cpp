/*
 * Lets the user pick the genlock source with one radio button per model input, and shows each
 * input's rate beside it. Clicks and combo box choices go to the GenlockModel, and the model's
 * change signals come back through the show methods, which block widget signals so that an update
 * is not sent back as a user's choice. A button's id is its input's index in the model, and this
 * ties the rows to the model throughout. The constructor sets no text on buttons or rate labels;
 * retranslate() fills them in.
 */
#include "widgets/video_input/genlock_widget.h"

#include <QCoreApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QMetaType>
#include <QRadioButton>
#include <QSignalBlocker>

using namespace VideoInput;

// Rates order by their frequency, for the meta-type's comparators.
static bool operator<(const FrameRate &a, const FrameRate &b)
{
    return a.hertz() < b.hertz();
}

namespace {

// The combo box finds its items by comparing their data, which needs comparators.
void registerRateComparators()
{
    // The static initializer runs the registration once, however many widgets are created.
    static const bool registered = [] {
        qRegisterMetaType<FrameRate>("FrameRate");
        if (!QMetaType::hasRegisteredComparators<FrameRate>())
            QMetaType::registerComparators<FrameRate>();
        return true;
    }();
    (void)registered;
}

} // namespace

GenlockWidget::GenlockWidget(GenlockModel *model, QWidget *parent)
    : TranslatableWidget<QWidget>(parent)
    , m_model(model)
    , m_buttons(new QButtonGroup(this))
    , m_rates(new QComboBox(this))
{
    registerRateComparators();
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    m_buttons->setExclusive(true);
    for (const FrameRate &rate : model->frameRates())
        m_rates->addItem(rate.toString(), QVariant::fromValue(rate));
    const auto &inputs = model->inputs();
    for (size_t i = 0; i < inputs.size(); ++i) {
        auto *button = new QRadioButton(this);
        m_buttons->addButton(button, int(i));
        grid->addWidget(button, int(i), 0, Qt::AlignLeft);
        // The input with key {0, 0} gets the combo box for the internal rate and no entry in
        // m_rateLabels, so rateLabel() returns null for it.
        if (inputs[i].key == VideoInputKey{0, 0}) {
            grid->addWidget(m_rates, int(i), 1, Qt::AlignRight);
        } else {
            auto *label = new QLabel(this);
            m_rateLabels[inputs[i].key] = label;
            grid->addWidget(label, int(i), 1, Qt::AlignRight);
        }
    }
    connect(model, &GenlockModel::currentSourceChanged, this, &GenlockWidget::showSource);
    connect(model, &GenlockModel::internalFrameRateChanged, this, &GenlockWidget::showInternalRate);
    connect(model, &GenlockModel::frameRateChanged, this, &GenlockWidget::showRate);
    connect(m_buttons, QOverload<int>::of(&QButtonGroup::buttonClicked), this, [this](int id) {
        if (m_model)
            m_model->setCurrentSource(size_t(id));
    });
    connect(m_rates, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] {
        const QVariant data = m_rates->currentData();
        // With no current item the data is an invalid QVariant, which cannot convert, so 60.0 is
        // used.
        const FrameRate rate = data.canConvert<FrameRate>() ? data.value<FrameRate>() : FrameRate{60.0, false};
        if (m_model)
            m_model->setInternalFrameRate(rate);
    });
    // The signals report later changes only, so the present state is read once here.
    showSource(model->currentSource());
    showInternalRate(model->internalFrameRate());
}

QLabel *GenlockWidget::rateLabel(const VideoInputKey &key) const
{
    const auto found = m_rateLabels.find(key);
    return found == m_rateLabels.end() ? nullptr : found->second;
}

QString GenlockWidget::rateText(double rate)
{
    if (rate == -1.0)
        return QCoreApplication::translate("QWidget", "Not locked");
    return QStringLiteral("%1 Hz").arg(rate, 0, 'f', 2);
}

void GenlockWidget::showSource(const VideoInputKey &key)
{
    if (!m_model)
        return;
    const std::optional<size_t> row = m_model->indexOf(key);
    if (!row)
        return;
    const QSignalBlocker blocker(m_buttons);
    // An exclusive group refuses to uncheck its checked button, so exclusivity is lifted while
    // each button is set by its id. A key unknown to the model has returned earlier, leaving the
    // selection as it was.
    m_buttons->setExclusive(false);
    for (QAbstractButton *button : m_buttons->buttons()) {
        const QSignalBlocker quiet(button);
        button->setChecked(m_buttons->id(button) == int(*row));
    }
    m_buttons->setExclusive(true);
}

void GenlockWidget::showInternalRate(const FrameRate &rate)
{
    const QSignalBlocker blocker(m_rates);
    int index = -1;
    for (int i = 0; i < m_rates->count(); ++i)
        if (m_rates->itemData(i).value<FrameRate>() == rate)
            index = i;
    // A rate missing from the list shows the first item, and the blocker keeps that fallback from
    // reaching the model.
    m_rates->setCurrentIndex(index < 0 ? 0 : index);
}

void GenlockWidget::showRate(size_t index, double rate)
{
    if (!m_model)
        return;
    if (QLabel *label = rateLabel(m_model->keyAt(index)))
        label->setText(rateText(rate));
}

void GenlockWidget::retranslate()
{
    if (!m_model)
        return;
    const auto &rates = m_model->frameRates();
    // Items were added in the order of frameRates(), so the index alone matches an item to its
    // rate; the second bound guards against a shorter list.
    for (int i = 0; i < m_rates->count() && i < int(rates.size()); ++i)
        m_rates->setItemText(i, rates[size_t(i)].toString());
    for (const auto &entry : m_rateLabels)
        entry.second->setText(rateText(m_model->rateOf(entry.first)));
    for (QAbstractButton *button : m_buttons->buttons())
        button->setText(captureSourceDisplayName(m_model->keyAt(size_t(m_buttons->id(button)))));
}
