#pragma once
// The status bar's one-line summary of the open show: fixtures, mapped pixels, pixel pitch,
// pixels active on each output and the workspace size in the operator's units. Reads only.
// Where the bar has not room for all of it beside its notices, the captions give way (each
// value says its caption as its tool tip) and the values stay.

#include "templates/translatable_widget.h"

#include <QVector>
#include <QWidget>

#include <memory>

class QLabel;
class ValueDisplayLabel;

namespace Archive {
class ArrayTransponder;
}

class ShowInfoWidget : public TranslatableWidget<QWidget>
{
    Q_OBJECT

public:
    explicit ShowInfoWidget(QWidget* parent = nullptr);
    ~ShowInfoWidget() override;

    ValueDisplayLabel* usedFixturesValue() const { return m_usedFixtures; }
    ValueDisplayLabel* mappedPixelsValue() const { return m_mappedPixels; }
    ValueDisplayLabel* pixelPitchValue() const { return m_pixelPitch; }
    ValueDisplayLabel* workspaceAreaValue() const { return m_workspaceArea; }
    const QVector<ValueDisplayLabel*>& activePixelsValues() const { return m_activePixels; }

public slots:
    void refresh();
    void updatePixelPitchText();
    void updateWorkspaceArea();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void retranslate() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QList<QLabel*> captions() const;
    // What the shown captions take, spacing included.
    int captionsWidth() const;

    QLabel* m_usedFixturesCaption;
    QLabel* m_mappedPixelsCaption;
    QLabel* m_pixelPitchCaption;
    QLabel* m_activePixelsCaption;
    QLabel* m_workspaceAreaCaption;
    ValueDisplayLabel* m_usedFixtures;
    ValueDisplayLabel* m_mappedPixels;
    ValueDisplayLabel* m_pixelPitch;
    ValueDisplayLabel* m_workspaceArea;
    QVector<ValueDisplayLabel*> m_activePixels;
    std::unique_ptr<Archive::ArrayTransponder> m_fixtures;
};
