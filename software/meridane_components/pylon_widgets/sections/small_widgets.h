#pragma once

// Small shared widgets of the side panels: a coloured notification label, a label that
// shows a value in a frame, a stretchable spacer, and a guard that keeps a combo box quiet
// while its model changes.

#include "flow/proxy_widget.h"
#include "labels/elided_label.h"
#include "palette/user_palette.h"

#include <QAbstractItemModel>
#include <QLabel>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class QComboBox;

class NotifyLabel : public ProxyWidget<ElidedLabel>
{
    Q_OBJECT
public:
    enum Kind { None = 0, Success = 1, Warning = 2, Error = 3 };

    explicit NotifyLabel(QWidget *parent = nullptr);
    NotifyLabel(Kind kind, QWidget *parent = nullptr);

    static std::optional<Tessella::UserPalette::ColourRole> paletteRole(int kind);

    void setKind(Kind kind);
    Kind kind() const { return m_kind; }
    void setText(const QString &text);
    QString text() const;
    ElidedLabel *label() const { return child(); }

protected:
    bool event(QEvent *event) override;

private:
    void recolour();

    Kind m_kind = None;
};

class ValueDisplayLabel : public ProxyWidget<QLabel>
{
    Q_OBJECT
public:
    explicit ValueDisplayLabel(QWidget *parent = nullptr);
    void setText(const QString &text);
    void clear();
    QString text() const { return child()->text(); }
    void setFramed(bool framed);
    void setMinimumTextWidth(int width);
    QLabel *label() const { return child(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    QSize withFrameRoom(QSize hint) const;

    bool m_framed = true;
    int m_minimumTextWidth = -1;
};

class SpacerWidget : public QWidget
{
    Q_OBJECT
public:
    SpacerWidget(Qt::Orientations orientations, int stretch, QWidget *parent = nullptr);
};

class QuietComboBoxHandler : public QObject
{
    Q_OBJECT
public:
    explicit QuietComboBoxHandler(QObject *parent = nullptr);
    void setComboBox(QComboBox *combo);
    // The index to select once the model has settled.
    void setRestoreFunction(std::function<int()> restore);

private:
    void block();
    void unblock();

    QPointer<QComboBox> m_combo;
    QPointer<QAbstractItemModel> m_model;
    int m_blocks = 0;
    std::function<int()> m_restore;
};
