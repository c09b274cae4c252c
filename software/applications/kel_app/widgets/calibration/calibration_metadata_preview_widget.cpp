/*
 * Displays the stored date, white temperature and twelve target figures of one calibration bank,
 * read through the tweaker. Changes of the edit set, of the edits or of the network operation lead
 * to refresh(), as does a new bank type. refresh() fills or clears the number labels directly, but
 * hands the date to renderDate() through m_writtenAt, so that a locale change can format it again
 * without reading the bank.
 */
#include "calibration_metadata_preview_widget.h"

#include "show_objects/objects/colour/colour_maths.h"

#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

CalibrationMetadataPreviewWidget::CalibrationMetadataPreviewWidget(QWidget* parent,
                                                                   Calibration::CalibrationTweaker* tweaker)
    : TranslatableWidget<QWidget>(parent)
    , m_tweaker(tweaker ? tweaker : Calibration::CalibrationTweaker::instance())
    , m_dateCaption(new QLabel(this))
    , m_date(new QLabel(this))
    , m_whiteCaption(new QLabel(this))
    , m_whiteTemperature(new QLabel(this))
    , m_targets(new QGroupBox(this))
    , m_luminanceHeader(new QLabel(m_targets))
{
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    const auto captionRow = [layout](QLabel* caption, QLabel* value) {
        auto* row = new QHBoxLayout;
        row->setSpacing(4);
        row->setAlignment(Qt::AlignLeft);
        row->addWidget(caption);
        row->addWidget(value);
        layout->addLayout(row);
    };
    captionRow(m_dateCaption, m_date);
    captionRow(m_whiteCaption, m_whiteTemperature);
    layout->addSpacing(8);
    auto* grid = new QGridLayout(m_targets);
    grid->setVerticalSpacing(4);
    grid->setColumnStretch(2, 1);
    grid->addWidget(m_luminanceHeader, 0, 1, Qt::AlignCenter);
    grid->addWidget(new QLabel(QStringLiteral("Cx"), m_targets), 0, 2, Qt::AlignCenter);
    grid->addWidget(new QLabel(QStringLiteral("Cy"), m_targets), 0, 3, Qt::AlignCenter);
    // Grid row 0 holds the headers, so each target sits one row lower. Row 2, column 1 is
    // m_values[7], placed at grid row 3, column 2.
    for (int row = 0; row < 4; ++row) {
        m_targetNames[size_t(row)] = new QLabel(m_targets);
        grid->addWidget(m_targetNames[size_t(row)], row + 1, 0);
        for (int column = 0; column < 3; ++column) {
            QLabel* value = new QLabel(m_targets);
            m_values[size_t(row * 3 + column)] = value;
            grid->addWidget(value, row + 1, column + 1, Qt::AlignCenter);
        }
    }
    layout->addWidget(m_targets);
    layout->addStretch();
    retranslate();

    connect(m_tweaker, &Calibration::CalibrationTweaker::editSetChange, this, [this] {
        setEnabled(!m_tweaker->editSet().empty());
        refresh();
    });
    connect(m_tweaker, &Calibration::CalibrationTweaker::editsStateChange, this,
            &CalibrationMetadataPreviewWidget::refresh);
    // While an operation runs this signal changes nothing here; the bank is read again once the
    // tweaker is no longer busy.
    connect(m_tweaker, &Calibration::CalibrationTweaker::networkOpChange, this, [this] {
        if (!m_tweaker->isBusy())
            refresh();
    });
    // The handlers above run only on later changes, so the present state is applied once by hand.
    setEnabled(!m_tweaker->editSet().empty());
    refresh();
}

void CalibrationMetadataPreviewWidget::retranslate()
{
    m_dateCaption->setText(tr("Date:"));
    m_whiteCaption->setText(tr("White Temperature:"));
    m_targets->setTitle(tr("Colour Targets"));
    m_luminanceHeader->setText(tr("Luminance"));
    for (int row = 0; row < 4; ++row)
        m_targetNames[size_t(row)]->setText(ShowObjects::colourTargetName(row));
}

void CalibrationMetadataPreviewWidget::changeEvent(QEvent* event)
{
    // The date is text made with the widget's locale, so it has to be made again; a null date has
    // no text to renew. The base class gets the event in either case.
    if (event->type() == QEvent::LocaleChange && !m_writtenAt.isNull())
        renderDate();
    TranslatableWidget<QWidget>::changeEvent(event);
}

void CalibrationMetadataPreviewWidget::setBankType(int bankType)
{
    // The initial type -1 is neither bank that refresh() accepts, so the panel stays empty until a
    // bank is set here.
    if (bankType == m_bankType)
        return;
    m_bankType = bankType;
    refresh();
}

void CalibrationMetadataPreviewWidget::refresh()
{
    Calibration::BankMetadata metadata;
    // The type is tested first, so the tweaker is asked for these two banks only. When this is
    // false, metadata is not read.
    const bool known = (m_bankType == FixtureTemplate::CalibrationBank::Type_FACTORY_CALIBRATED
                        || m_bankType == FixtureTemplate::CalibrationBank::Type_FIELD_ADJUSTED)
        && m_tweaker->bankMetadata(Calibration::BankType(m_bankType), metadata);
    QDateTime date;
    if (known) {
        m_whiteTemperature->setText(QString::number(metadata.whiteTemperature) + QStringLiteral("K"));
        // The targets must lie in the order of the labels, row by row: targets[4] goes to row 1,
        // column 1. There must be one for each of the 12 labels.
        for (size_t i = 0; i < m_values.size(); ++i)
            m_values[i]->setText(QString::number(metadata.targets[i]));
        date = metadata.storedAt(); // null when the bank holds no date
    } else {
        m_whiteTemperature->clear();
        for (QLabel* value : m_values)
            value->clear();
    }
    // A null date can compare equal to a real one by its instant, so whether each is null is
    // compared as well.
    if (date != m_writtenAt || date.isNull() != m_writtenAt.isNull()) {
        m_writtenAt = date;
        renderDate();
    }
}

void CalibrationMetadataPreviewWidget::renderDate()
{
    if (m_writtenAt.isNull())
        m_date->clear();
    else
        m_date->setText(locale().toString(m_writtenAt, QStringLiteral("dddd MMMM dd HH:mm:ss yyyy")));
}
