#pragma once

#include <QPointer>
#include <QWidget>

namespace Tessella {

// Lays out one widget without owning it: the hosted widget survives the host.
class NonOwningProxyWidget : public QWidget
{
public:
    explicit NonOwningProxyWidget(QWidget *parent = nullptr);
    ~NonOwningProxyWidget() override;

    // The previous widget is hidden and given a null parent, never deleted.
    void setWidget(QWidget *widget);
    QWidget *widget() const { return m_widget; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QPointer<QWidget> m_widget;
};

} // namespace Tessella
