#pragma once

#include <QLineEdit>

#include <array>
#include <cstdint>

// A one-line IPv4 address editor worked octet by octet: the current octet is shown selected,
// digits fill it and move on by themselves, a dot or the arrow keys move between octets and
// backspace never removes a dot. With the multicast flag the first octet stays in 224..239.
class IPAddressEdit : public QLineEdit
{
    Q_OBJECT
public:
    enum Flag : uint8_t { Multicast = 0x1 };

    explicit IPAddressEdit(QWidget *parent = nullptr);
    explicit IPAddressEdit(uint32_t address, QWidget *parent = nullptr);

    uint32_t address() const
    {
        return (uint32_t(m_octets[0]) << 24) | (uint32_t(m_octets[1]) << 16) | (uint32_t(m_octets[2]) << 8)
            | uint32_t(m_octets[3]);
    }
    void setAddress(uint32_t address);
    void setFlag(Flag flag, bool on);
    int currentOctet() const { return m_current; }

public slots:
    // Takes the clipboard's text only when it is a whole dotted address.
    void paste();

signals:
    void addressEdited();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    struct Bounds {
        int start;
        int end;
    };
    // Takes `pasted` only when it is a whole dotted address, as the operator's edit.
    void pasteText(const QString &pasted);
    void updateText();
    Bounds octetBounds(int index) const;
    QString octetText(int index) const;
    void selectCurrentOctet();
    void setOctetText(int index, int value);
    bool selectNextOctet();
    void applyOctetConstraint(int index);
    void updateValue();
    void typeDigit(QKeyEvent *event);
    void backspace(QKeyEvent *event);
    // Puts every octet a selection spanning a dot touches back to its zero; false when none does.
    bool clearOctetsSelectedAcrossDots();
    int zeroFor(int index) const;

    std::array<int, 4> m_octets{{0, 0, 0, 0}}; // index 0 is the address's top byte
    int m_current = 0;
    uint8_t m_flags = 0;
    bool m_edited = false;
};
