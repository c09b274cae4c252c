#pragma once

// Asks for the pixel size of a custom entry of a variable-size fixture type. Only the
// dimensions the type lets vary get a box; "Add to library" keeps the size in the show.

#include "show_objects/fixture_library/fixture_template.h"

#include "templates/translatable_widget.h"
#include "window/dialog.h"

#include <optional>

class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QSpinBox;

class VariableSizeDialog : public TranslatableWidget<Tessella::Dialog>
{
    Q_OBJECT

public:
    VariableSizeDialog(const VariableSizeInfo &description, QWidget *parent = nullptr);

    void retranslate() override;

    std::optional<int> customWidth() const;
    std::optional<int> customHeight() const;
    bool addToLibrary() const;

    QSpinBox *widthBox() const { return m_width; }
    QSpinBox *heightBox() const { return m_height; }
    QCheckBox *addToLibraryBox() const { return m_addToLibrary; }

private:
    QSpinBox *makeBox(const VariableSizeInfo::Details &details, int initial);

    VariableSizeInfo m_description;
    QLabel *m_widthLabel = nullptr;
    QLabel *m_heightLabel = nullptr;
    QSpinBox *m_width = nullptr; // null when the width is fixed
    QSpinBox *m_height = nullptr;
    QCheckBox *m_addToLibrary = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
};
