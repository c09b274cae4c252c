#pragma once

// The panels of the capture source kinds under the source choice: a resolution chooser with
// the received resolution for the cable inputs, a list of viewports, NDI sources or screens
// for the others.

#include "templates/translatable_widget.h"

#include <QPointer>
#include <QSize>
#include <QWidget>

class InputResolutionComboBox;
class PendingProxyModel;
class QAbstractItemModel;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QuietComboBoxHandler;

namespace VideoInput {
class VideoInputConfigPropertyModel;
}

// "1920 x 1080 @ 59.94 Hz", or "No input detected" for an invalid resolution.
QString inputStatusText(const QSize &resolution, float rate);

class InputSourceWidget : public TranslatableWidget<QWidget>
{
    Q_OBJECT
public:
    using TranslatableWidget<QWidget>::TranslatableWidget;

    virtual void setSourceIndex(int index) = 0;
    virtual int sourceIndex() const = 0;
    virtual void setCurrentResolution(const QSize &resolution) = 0;
    virtual void setFrameRate(float rate) = 0;

signals:
    void sourceIndexChanged(int index);
};

// DVI, HD-SDI and HDMI: the resolution the input is set to, or the one it receives.
class ResolutionInputWidget : public InputSourceWidget
{
    Q_OBJECT
public:
    ResolutionInputWidget(VideoInput::VideoInputConfigPropertyModel *model, int property, const QList<QSize> &list,
                          QWidget *parent);

    void setSourceIndex(int) override {}
    int sourceIndex() const override { return 0; }
    void setCurrentResolution(const QSize &resolution) override;
    void setFrameRate(float rate) override;
    void retranslate() override;

    InputResolutionComboBox *chooser() const { return m_chooser; }
    QLabel *statusLabel() const { return m_status; }

private:
    void showValue(int id, const QVariant &value);
    void showFlags(int id, uint32_t flags);

    QPointer<VideoInput::VideoInputConfigPropertyModel> m_model;
    const int m_property;
    QLabel *m_formatCaption;
    InputResolutionComboBox *m_chooser;
    QLabel *m_statusCaption;
    QLabel *m_status;
    QSize m_resolution;
    float m_rate = 0.0f;
};

class DviInputWidget : public ResolutionInputWidget
{
public:
    DviInputWidget(VideoInput::VideoInputConfigPropertyModel *model, QWidget *parent = nullptr);
};

class HdsdiInputWidget : public ResolutionInputWidget
{
public:
    HdsdiInputWidget(VideoInput::VideoInputConfigPropertyModel *model, QWidget *parent = nullptr);
};

class HdmiInputWidget : public ResolutionInputWidget
{
public:
    HdmiInputWidget(VideoInput::VideoInputConfigPropertyModel *model, QWidget *parent = nullptr);
    static QList<QSize> resolutions(uint8_t deviceType);
};

// Media server, NDI and screens: a list behind a "Pending" placeholder. A list update never
// writes a source index: the choice is put back quietly afterwards.
class ListInputWidget : public InputSourceWidget
{
    Q_OBJECT
public:
    ListInputWidget(VideoInput::VideoInputConfigPropertyModel *model, QAbstractItemModel *list,
                    const QVariant &placeholder, QWidget *parent);

    void setSourceIndex(int index) override;
    int sourceIndex() const override;
    void setCurrentResolution(const QSize &) override {}
    void setFrameRate(float) override {}
    void retranslate() override;

    QComboBox *comboBox() const { return m_combo; }
    PendingProxyModel *proxy() const { return m_proxy; }

protected:
    virtual QString captionText() const = 0;
    QGridLayout *grid() const { return m_grid; }

    QPointer<VideoInput::VideoInputConfigPropertyModel> m_model;

private:
    QAbstractItemModel *m_list;
    PendingProxyModel *m_proxy;
    QuietComboBoxHandler *m_quiet;
    QGridLayout *m_grid;
    QLabel *m_caption;
    QComboBox *m_combo;
};

class RudarInputWidget : public ListInputWidget
{
    Q_OBJECT
public:
    RudarInputWidget(VideoInput::VideoInputConfigPropertyModel *model, QAbstractItemModel *viewports,
                     QWidget *parent = nullptr);
    void retranslate() override;
    QCheckBox *invertBox() const { return m_invert; }

protected:
    QString captionText() const override;

private:
    QLabel *m_invertCaption;
    QCheckBox *m_invert;
};

class NdiInputWidget : public ListInputWidget
{
    Q_OBJECT
public:
    NdiInputWidget(QAbstractItemModel *sources, VideoInput::VideoInputConfigPropertyModel *model,
                   QWidget *parent = nullptr);

protected:
    QString captionText() const override;
};

class ScreenInputWidget : public ListInputWidget
{
    Q_OBJECT
public:
    ScreenInputWidget(QAbstractItemModel *screens, VideoInput::VideoInputConfigPropertyModel *model,
                      QWidget *parent = nullptr);

protected:
    QString captionText() const override;
};
