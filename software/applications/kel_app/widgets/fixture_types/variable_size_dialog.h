#pragma once

// Asks for the pixel size of a custom entry of a variable-size fixture type. Only the
// dimensions the type lets vary get a box; "Add to library" keeps the size in the show.

#include "show_objects/fixture_library/fixture_template.h"
#include "show_objects/fixture_library/fixture_type_key.h"

#include "templates/translatable_widget.h"
#include "window/dialog.h"

#include <optional>

class FixtureLibrary;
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
    // False and hidden where the host cannot keep sizes.
    bool addToLibrary() const;
    void setAddToLibraryOffered(bool offered);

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

struct CustomSizeChoice
{
    QSize size;
    bool addToLibrary = false;
};

// The custom size of a variable-size type, asked with the dialog above; nothing when the type
// is missing, has no size description, or the operator cancelled.
std::optional<CustomSizeChoice> askCustomSize(const FixtureLibrary &library, const FixtureTypeKey &key,
                                              QWidget *parent, bool offerAddToLibrary = true);
// The size question of hosts that place the size once and keep nothing (the library panel).
std::optional<QSize> askPlacementSize(const FixtureTypeKey &key, QWidget *parent);
