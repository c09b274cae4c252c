/*
 * Declares the interface through which cells of one value type are painted, clicked, edited and
 * fanned over several rows, with an implementation for each basic type. A type is edited either by
 * click, which computes the new value at once, or through a widget from createEditor whose content
 * readEditor turns into values. FanableLineEditExtractor supplies the widget route for typed text
 * and leaves parsing to fromString. The methods are const and keep no data between calls, so one
 * object can serve every cell of its type.
 */
#pragma once

#include "spreadsheet/var_data.h"

class QKeyEvent;
class QLineEdit;
class QPainter;
class QWidget;
struct SpreadsheetStyle;

// Paint flags handed to extractors by the grid.
enum CellPaintFlag : uint32_t {
    // The flags are separate bits and may be combined; paintBackground lets PAINT_DISABLED win
    // over PAINT_SELECTED.
    PAINT_DISABLED = 0x01,
    PAINT_SELECTED = 0x02,
    PAINT_REPEATED = 0x04,
    // ButtonExtractor compares this with the button's stored state to choose between raised and
    // sunken.
    PAINT_PRESSED = 0x08,
    // Changes the background only of cells whose value asks for no colour of its own.
    PAINT_ALTERNATE = 0x10,
};

// Shows, edits and fans out one cell value type. Extractors are stateless.
class Extractor {
public:
    Extractor() = default;
    Extractor(const Extractor &) = delete;
    Extractor &operator=(const Extractor &) = delete;
    // Virtual because the registry deletes extractors through pointers to this base class.
    virtual ~Extractor() = default;

    // Not pure: a type that does not override it shows up as a solid green cell. style may be null
    // for extractors that paint through paintBackground, which then uses a default one.
    virtual void paint(QPainter &painter, int x, int y, int width, int height, const Variant &value,
                       uint32_t paintFlags, const SpreadsheetStyle *style) const;
    // The in-place editor, a child of parent; nullptr when the cell has none. parent is
    // the grid, whose commitEditor()/closeEditor() slots the editor's signals reach.
    virtual QWidget *createEditor(QWidget *parent, const Variant &value) const { return nullptr; }
    // Returns true when it has written newValue; the default false means that a click changes
    // nothing.
    virtual bool click(const Variant &current, Variant &newValue) const { return false; }
    // first receives the edited value. last is written only when the editor held a range, so its
    // state tells the two cases apart.
    virtual void readEditor(QWidget *editor, Variant &first, Variant &last) const {}
    // Computes the value for row index of count, counted from 0, and is called once per row. first
    // and last are the results of readEditor.
    virtual void fanValue(uint32_t index, uint32_t count, Variant &out, const Variant &first,
                          const Variant &last) const;
    virtual void paintBackground(QPainter &painter, int x, int y, int width, int height,
                                 const Variant &value, uint32_t paintFlags,
                                 const SpreadsheetStyle *style) const;
    // The value must be of the extractor's own type. forEditing is true when the text is meant for
    // an editor and false for painting.
    virtual void toString(const Variant &value, QString &text, bool forEditing) const = 0;
    // Tells whether a key press should open the editor; by default letters and digits do.
    virtual bool editOnKey(const Variant &value, const QKeyEvent &event) const;

    // Returns the result of toString instead of filling a parameter.
    QString text(const Variant &value, bool forEditing) const;

protected:
    // Background, then the value's text left-aligned and vertically centred.
    void paintText(QPainter &painter, int x, int y, int width, int height, const Variant &value,
                   uint32_t paintFlags, const SpreadsheetStyle *style) const;
};

// An extractor edited in a line edit that takes one value or a range "first>last"
// fanned over the selected rows.
class FanableLineEditExtractor : public Extractor {
public:
    // Calls initEditor and then fills in the text from toString, so toString and fromString must
    // understand each other's format.
    QWidget *createEditor(QWidget *parent, const Variant &value) const override;
    void readEditor(QWidget *editor, Variant &first, Variant &last) const override;
    // Called once for a single value and twice for a range, each time with only the text on one
    // side of the '>'.
    virtual void fromString(const QString &text, Variant &value) const = 0;
    // Hook for preparing the new line edit before it gets its text; the number types install a
    // validator here.
    virtual void initEditor(QLineEdit *editor, const Variant &value) const {}
};

// Has no editor widget: a click toggles the value.
class BoolExtractor : public Extractor {
public:
    void paint(QPainter &painter, int x, int y, int width, int height, const Variant &value,
               uint32_t paintFlags, const SpreadsheetStyle *style) const override;
    bool click(const Variant &current, Variant &newValue) const override;
    void toString(const Variant &value, QString &text, bool forEditing) const override;
};

// The input pattern of the number editors, with an optional trailing suffix.
QString numberEditorPattern(const QString &suffix);

// Whole numbers clamped to the int32_t range, with a suffix taken from the value.
class IntExtractor : public FanableLineEditExtractor {
public:
    void paint(QPainter &painter, int x, int y, int width, int height, const Variant &value,
               uint32_t paintFlags, const SpreadsheetStyle *style) const override;
    void fanValue(uint32_t index, uint32_t count, Variant &out, const Variant &first,
                  const Variant &last) const override;
    void toString(const Variant &value, QString &text, bool forEditing) const override;
    void fromString(const QString &text, Variant &value) const override;
    void initEditor(QLineEdit *editor, const Variant &value) const override;
};

// Like IntExtractor but clamped to the uint32_t range, so negative input ends as 0.
class UIntExtractor : public FanableLineEditExtractor {
public:
    void paint(QPainter &painter, int x, int y, int width, int height, const Variant &value,
               uint32_t paintFlags, const SpreadsheetStyle *style) const override;
    void fanValue(uint32_t index, uint32_t count, Variant &out, const Variant &first,
                  const Variant &last) const override;
    void toString(const Variant &value, QString &text, bool forEditing) const override;
    void fromString(const QString &text, Variant &value) const override;
    void initEditor(QLineEdit *editor, const Variant &value) const override;
};

// Shows as many decimals as the value's precision asks for, held between 0 and 17.
class DoubleExtractor : public FanableLineEditExtractor {
public:
    void paint(QPainter &painter, int x, int y, int width, int height, const Variant &value,
               uint32_t paintFlags, const SpreadsheetStyle *style) const override;
    void fanValue(uint32_t index, uint32_t count, Variant &out, const Variant &first,
                  const Variant &last) const override;
    void toString(const Variant &value, QString &text, bool forEditing) const override;
    void fromString(const QString &text, Variant &value) const override;
    void initEditor(QLineEdit *editor, const Variant &value) const override;
};

// Takes the text as it is and installs no validator; fanning repeats the first text.
class StringExtractor : public FanableLineEditExtractor {
public:
    void paint(QPainter &painter, int x, int y, int width, int height, const Variant &value,
               uint32_t paintFlags, const SpreadsheetStyle *style) const override;
    void fanValue(uint32_t index, uint32_t count, Variant &out, const Variant &first,
                  const Variant &last) const override;
    void toString(const Variant &value, QString &text, bool forEditing) const override;
    void fromString(const QString &text, Variant &value) const override;
};

// Shows a toggle button whose stored state flips with each click.
class ButtonExtractor : public Extractor {
public:
    void paint(QPainter &painter, int x, int y, int width, int height, const Variant &value,
               uint32_t paintFlags, const SpreadsheetStyle *style) const override;
    bool click(const Variant &current, Variant &newValue) const override;
    void toString(const Variant &value, QString &text, bool forEditing) const override;
};

// Edited in a combo box instead of a line edit, so there is no range and readEditor leaves last
// alone.
class ComboBoxExtractor : public Extractor {
public:
    void paint(QPainter &painter, int x, int y, int width, int height, const Variant &value,
               uint32_t paintFlags, const SpreadsheetStyle *style) const override;
    QWidget *createEditor(QWidget *parent, const Variant &value) const override;
    void readEditor(QWidget *editor, Variant &first, Variant &last) const override;
    void fanValue(uint32_t index, uint32_t count, Variant &out, const Variant &first,
                  const Variant &last) const override;
    void toString(const Variant &value, QString &text, bool forEditing) const override;
};
