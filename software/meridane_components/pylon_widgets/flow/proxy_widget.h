#pragma once

// A plain widget that owns exactly one child of type T and presents it as itself: the child
// fills the proxy and the proxy reports the child's size hints. Lets a class add behaviour
// around a stock widget without deriving from it.

#include <QEvent>
#include <QResizeEvent>
#include <QWidget>

template <class T>
class ProxyWidget : public QWidget
{
public:
    explicit ProxyWidget(QWidget *parent = nullptr)
        : QWidget(parent)
        , m_child(new T(this))
    {
    }

    QSize sizeHint() const override { return m_child->sizeHint(); }
    QSize minimumSizeHint() const override { return m_child->minimumSizeHint(); }

protected:
    T *child() const { return m_child; }

    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::LayoutRequest)
            updateGeometry();
        return QWidget::event(event);
    }

    void resizeEvent(QResizeEvent *event) override
    {
        m_child->resize(event->size());
        QWidget::resizeEvent(event);
    }

private:
    T *m_child;
};
