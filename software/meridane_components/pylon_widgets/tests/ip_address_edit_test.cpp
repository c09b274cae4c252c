/*
 * Drives an IPv4 address editor with real key clicks, mouse clicks and pastes, and checks its
 * text, its address as a number and the octet being edited. The fixture shows and focuses an
 * editor before each test, because keys only act as they do for an operator in an active window.
 * Typing cases are a table of short key scripts, each run from a given address. The other tests
 * count signals to separate edits by the user, which are announced, from changes made by the
 * program or by the multicast rule, which are not.
 */
#include "input/ip_address_edit.h"

#include <QApplication>
#include <QClipboard>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

uint32_t ip(int a, int b, int c, int d)
{
    return (uint32_t(a) << 24) | (uint32_t(b) << 16) | (uint32_t(c) << 8) | uint32_t(d);
}

// A shown, focused editor, as the operator meets it.
class IPAddressEditTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window.resize(200, 40);
        edit = new IPAddressEdit(&window);
        edit->resize(180, 30);
        window.show();
        // A fatal failure here makes GoogleTest skip the test body, so no test types into a window
        // that never appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QApplication::setActiveWindow(&window);
        edit->setFocus();
        QCoreApplication::processEvents();
    }

    // Plays a script one key click at a time. Four characters stand for editing keys and anything
    // else is sent as itself, so a script cannot type those four literally.
    void type(const QString &keys)
    {
        for (QChar c : keys) {
            switch (c.unicode()) {
            case '<': QTest::keyClick(edit, Qt::Key_Backspace); break;
            case '>': QTest::keyClick(edit, Qt::Key_Right); break;
            case '{': QTest::keyClick(edit, Qt::Key_Left); break;
            case '*': QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier); break;
            default: QTest::keyClick(edit, c.toLatin1()); break;
            }
        }
    }

    QWidget window;
    IPAddressEdit *edit = nullptr;
};

// currentOctet counts from 0, and is the octet being edited after the last key.
struct TypingCase {
    const char *name;
    uint32_t start;
    const char *keys; // '<' backspace, '>' right, '{' left, '*' select all (Ctrl+A)
    const char *text;
    uint32_t address;
    int currentOctet;
};

class IPAddressTypingTest : public IPAddressEditTest, public ::testing::WithParamInterface<TypingCase> {};

TEST_P(IPAddressTypingTest, KeysFillAndMoveBetweenOctets)
{
    const TypingCase &c = GetParam();
    // Setting the address also puts editing back on the first octet, which the scripts rely on.
    edit->setAddress(c.start);
    type(QString::fromLatin1(c.keys));
    EXPECT_EQ(edit->text(), c.text);
    EXPECT_EQ(edit->address(), c.address);
    EXPECT_EQ(edit->currentOctet(), c.currentOctet);
}

// An octet ends when another digit cannot belong to it. In "256" the 6 would make 256, above 255,
// so it opens the second octet: 25.6. After a lone 0 the next digit moves on as well, so "05"
// gives 0.5. Backspace depends on how a zero came about: on a selected zero it clears the octet
// before and moves there, while right after typing a zero it only takes back that digit.
INSTANTIATE_TEST_SUITE_P(Keys, IPAddressTypingTest, ::testing::Values(
    TypingCase{"ThreeDigitsThenNextOctet", 0, "1921", "192.1.0.0", ip(192, 1, 0, 0), 1},
    TypingCase{"TooLargeStartsNextOctet", 0, "256", "25.6.0.0", ip(25, 6, 0, 0), 1},
    TypingCase{"ZeroThenDigitMovesOn", 0, "05", "0.5.0.0", ip(0, 5, 0, 0), 1},
    TypingCase{"DotMovesOnAtADot", 0, "10.", "10.0.0.0", ip(10, 0, 0, 0), 1},
    TypingCase{"RightAndLeft", 0, ">>7{", "0.0.7.0", ip(0, 0, 7, 0), 1},
    TypingCase{"DigitAfterFullLastOctetIsDropped", 0, ">>>2559", "0.0.0.255", ip(0, 0, 0, 255), 3},
    TypingCase{"BackspaceEmptyingOctetShowsZero", 0, "4<", "0.0.0.0", ip(0, 0, 0, 0), 0},
    TypingCase{"BackspaceOnSelectedZeroClearsThePreviousOctet", ip(7, 0, 9, 1), "><", "0.0.9.1", ip(0, 0, 9, 1), 0},
    TypingCase{"BackspaceOnSelectedZeroInFirstOctetDoesNothing", ip(0, 5, 9, 1), "<", "0.5.9.1", ip(0, 5, 9, 1), 0},
    TypingCase{"BackspaceAfterTypedZeroKeepsZero", ip(7, 8, 9, 1), ">0<", "7.0.9.1", ip(7, 0, 9, 1), 1},
    TypingCase{"BackspaceDeletesLastDigit", 0, "123<", "12.0.0.0", ip(12, 0, 0, 0), 0},
    TypingCase{"TypingOverTheWholeAddressReplacesIt", 0, ">>>*10.77.0.2", "10.77.0.2", ip(10, 77, 0, 2), 3},
    TypingCase{"TypingOverAFilledAddressReplacesIt", ip(192, 168, 1, 20), ">>*10.77.0.2", "10.77.0.2",
               ip(10, 77, 0, 2), 3},
    TypingCase{"BackspaceOverTheWholeAddressClearsIt", ip(192, 168, 1, 20), "*<", "0.0.0.0", ip(0, 0, 0, 0), 0},
    TypingCase{"OtherKeysDoNothing", ip(1, 2, 3, 4), "a -", "1.2.3.4", ip(1, 2, 3, 4), 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(IPAddressEditTest, BackspaceRightAfterADotDoesNothing)
{
    edit->setAddress(ip(1, 2, 3, 4));
    // Placing the cursor also drops the selection, so this is not the case of backspace on a
    // selected octet.
    edit->setCursorPosition(2); // "1.|2.3.4"
    QSignalSpy edited(edit, &IPAddressEdit::addressEdited);
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->text(), "1.2.3.4");
    EXPECT_EQ(edited.count(), 0);
}

TEST_F(IPAddressEditTest, DotInsideAnOctetDoesNothing)
{
    edit->setAddress(ip(123, 2, 3, 4));
    edit->setCursorPosition(1); // "1|23.2.3.4"
    QTest::keyClick(edit, '.');
    EXPECT_EQ(edit->currentOctet(), 0);
    EXPECT_EQ(edit->text(), "123.2.3.4");
}

TEST_F(IPAddressEditTest, EditedSignalOnlyForChangedOctets)
{
    QSignalSpy edited(edit, &IPAddressEdit::addressEdited);
    type("0");
    EXPECT_EQ(edited.count(), 0) << "typing the same value changes nothing";
    // The 9 cannot follow the 0 just typed, so it lands in the second octet, and that one change
    // is counted.
    type("9");
    EXPECT_EQ(edited.count(), 1);
    edit->setAddress(ip(5, 5, 5, 5));
    EXPECT_EQ(edited.count(), 1) << "setting the address emits nothing";
}

TEST_F(IPAddressEditTest, MulticastKeepsFirstOctetInRange)
{
    QSignalSpy edited(edit, &IPAddressEdit::addressEdited);
    edit->setFlag(IPAddressEdit::Multicast, true);
    edit->setAddress(ip(10, 0, 0, 1));
    EXPECT_EQ(edit->text(), "224.0.0.1");
    EXPECT_EQ(edit->address(), ip(224, 0, 0, 1));

    // While it is being typed the first octet may lie outside 224 to 239, otherwise the digits of
    // a valid number could not be entered one after another. The rule is applied on leaving the
    // octet, which raises 100 to 224.
    type("100");
    EXPECT_EQ(edit->address(), ip(100, 0, 0, 1));
    // Typing 100 emits signals of its own, so only the count from here on tells whether the rule
    // emitted one.
    const int editsSoFar = edited.count();
    type(">");
    EXPECT_EQ(edit->text(), "224.0.0.1") << "leaving the first octet applies the rule";
    EXPECT_EQ(edited.count(), editsSoFar) << "the rule emits nothing";

    edit->setAddress(ip(239, 1, 1, 1));
    EXPECT_EQ(edit->text(), "239.1.1.1");
}

TEST_F(IPAddressEditTest, PasteTakesOnlyWholeAddresses)
{
    edit->setAddress(ip(1, 2, 3, 4));
    struct Case {
        const char *clipboard;
        const char *text;
        uint32_t address;
        bool taken;
    };
    // The check covers the whole clipboard text, so a leading space or anything trailing refuses
    // it. The newline row matters for a check by regular expression, where $ also matches before a
    // final newline. Leading zeros are read as decimal, 010 being 10 and not octal 8, and the text
    // stays as pasted.
    const Case cases[] = {
        {" 9.9.9.9", "1.2.3.4", ip(1, 2, 3, 4), false},
        {"9.9.9.256", "1.2.3.4", ip(1, 2, 3, 4), false},
        {"9.9.9", "1.2.3.4", ip(1, 2, 3, 4), false},
        {"9.9.9.9\n", "1.2.3.4", ip(1, 2, 3, 4), false},
        {"9.9.9.9; rm", "1.2.3.4", ip(1, 2, 3, 4), false},
        {"010.1.2.3", "010.1.2.3", ip(10, 1, 2, 3), true},
        {"255.255.255.255", "255.255.255.255", ip(255, 255, 255, 255), true},
    };
    QSignalSpy edited(edit, &IPAddressEdit::addressEdited);
    for (const Case &c : cases) {
        QApplication::clipboard()->setText(QString::fromLatin1(c.clipboard));
        // The spy counts across all rows, so each row compares with the count just before its own
        // paste.
        const int before = edited.count();
        edit->paste();
        EXPECT_EQ(edit->text(), c.text) << c.clipboard;
        EXPECT_EQ(edit->address(), c.address) << c.clipboard;
        // A taken paste is an edit, as typing is; a refused one is none.
        EXPECT_EQ(edited.count() - before, c.taken ? 1 : 0) << c.clipboard;
    }
    QApplication::clipboard()->setText("7.7.7.7");
    QTest::keySequence(edit, QKeySequence::Paste);
    EXPECT_EQ(edit->address(), ip(7, 7, 7, 7)) << "the paste key goes through the same check";
    QApplication::clipboard()->setText("not an address");
    QTest::keySequence(edit, QKeySequence::Paste);
    EXPECT_EQ(edit->text(), "7.7.7.7");
    EXPECT_EQ(edited.count(), 3) << "each address taken is one edit";
    EXPECT_EQ(edit->currentOctet(), 0);
}

TEST_F(IPAddressEditTest, ReturnEmitsOnceAndKeepsTheText)
{
    edit->setAddress(ip(1, 2, 3, 4));
    QSignalSpy returned(edit, &QLineEdit::returnPressed);
    // QLineEdit can emit this on loss of focus as well as on Return, so a count of one also shows
    // that the key did not make the editor lose focus and finish twice.
    QSignalSpy finished(edit, &QLineEdit::editingFinished);
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(returned.count(), 1);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(edit->text(), "1.2.3.4");
}

TEST_F(IPAddressEditTest, ClickSelectsTheOctetUnderThePointer)
{
    edit->setAddress(ip(111, 222, 133, 144));
    const QString text = edit->text();
    // One past the start of "133", so the click lands inside the octet and not beside the dot.
    const int inThird = text.indexOf("133") + 1;
    QPoint point;
    // Searches for a pixel that maps to that position, because character widths depend on the
    // font. A null point means not found yet; a found one has half the editor's height as its y
    // and so is never null.
    for (int x = 0; x < edit->width() && point.isNull(); ++x) {
        if (edit->cursorPositionAt(QPoint(x, edit->height() / 2)) == inThird)
            point = QPoint(x, edit->height() / 2);
    }
    ASSERT_FALSE(point.isNull());
    QTest::mouseClick(edit, Qt::LeftButton, Qt::NoModifier, point);
    EXPECT_EQ(edit->currentOctet(), 2);
    EXPECT_EQ(edit->selectedText(), "133");
}

} // namespace
