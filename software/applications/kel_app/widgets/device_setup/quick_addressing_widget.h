#pragma once
// The bar shown while a quick addressing run is active: Next passes to the next device,
// Close (or Escape) ends the run.

#include <QFrame>

class QToolButton;
class QuickAddressingTool;

class QuickAddressingWidget : public QFrame
{
    Q_OBJECT

public:
    QuickAddressingWidget(QuickAddressingTool* tool, QWidget* parent = nullptr);

    QToolButton* nextButton() const { return m_nextButton; }
    QToolButton* restartButton() const { return m_restartButton; }
    QToolButton* closeButton() const { return m_closeButton; }

signals:
    void closeButtonClicked();

public slots:
    void onQuickAddressStarted();
    void onQuickAddressReset();
    void onCloseClicked();

private:
    void setButtonsEnabled(bool enabled);

    QToolButton* m_nextButton;
    QToolButton* m_restartButton;
    QToolButton* m_closeButton;
    QuickAddressingTool* m_tool;
};
