/*
 * Fills an editable combo box with spacings taken from the library's templates and moves the
 * chosen number between the box and the plan grid spacing preference. The suggestions are built
 * once, in the constructor, so later changes to the library or to the show's pixel pitch do not
 * reach the list. Nothing is loaded or stored until the caller asks for it through loadPreference
 * and savePreference.
 */
#include "grid_spacing_editor.h"

#include "main/services/preferences_manager.h"
#include "main/show_values.h"

#include "show_objects/fixture_library/fixture_library.h"

#include <QIntValidator>
#include <QLineEdit>

#include <algorithm>
#include <limits>

namespace {

class GridSpacingValidator : public QIntValidator
{
public:
    GridSpacingValidator(PreferencesManager *preferences, QObject *parent)
        : QIntValidator(1, std::numeric_limits<int>::max(), parent)
        , m_preferences(preferences)
    {
    }

    // An empty or zero entry gives back the stored spacing instead of a value nobody chose.
    void fixup(QString &text) const override
    {
        QIntValidator::fixup(text);
        // One digit from 1 to 9 is enough to keep the text: "10" stays, while "0" and "000" are
        // replaced.
        if (std::none_of(text.cbegin(), text.cend(), [](QChar c) { return c >= QLatin1Char('1') && c <= QLatin1Char('9'); })) {
            const int stored = m_preferences ? m_preferences->value(PreferencesManager::PlanGridSpacing).toInt() : 0;
            text = locale().toString(stored);
        }
    }

private:
    PreferencesManager *m_preferences;
};

} // namespace

GridSpacingEditor::GridSpacingEditor(PreferencesManager *preferences, const FixtureLibrary *library, QWidget *parent)
    : QComboBox(parent)
    , m_preferences(preferences)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setMinimumContentsLength(4);
    // Nine digits give at most 999999999, which still fits an int.
    lineEdit()->setMaxLength(9);
    setValidator(new GridSpacingValidator(preferences, this));
    if (library)
        for (const uint16_t spacing : suggestedSpacings(*library))
            addItem(QString::number(spacing));
}

std::vector<uint16_t> GridSpacingEditor::suggestedSpacings(const FixtureLibrary &library)
{
    std::vector<uint16_t> spacings;
    spacings.reserve(20);
    // Keeps the list sorted and free of duplicates: 96 goes between 64 and 128, and a second 64
    // changes nothing.
    const auto insert = [&spacings](uint16_t value) {
        const auto at = std::lower_bound(spacings.begin(), spacings.end(), value);
        if (at == spacings.end() || *at != value)
            spacings.insert(at, value);
    };
    const double showPitch = ShowValues::currentPixelPitch();
    // The layer count is tested before layerShape(0), so the first layer is read only if there is
    // one. A pitch equal to the show's passes: at a show pitch of 4.0, a type of 4.0 stays and one
    // of 2.5 is left out.
    for (const auto &[key, type] : library.templates()) {
        if (type.getCategory() == FixtureTemplate::Category_BRIDGE || type.numLayers() == 0
            || type.layerShape(0) == FixtureTemplate::Shape_FREE_PIXEL || type.minimumPixelPitch() < showPitch)
            continue;
        for (int layer = 0; layer < type.numLayers(); ++layer) {
            insert(type.layerHorizontalPixels(layer));
            insert(type.layerVerticalPixels(layer));
        }
    }
    for (const uint16_t unusable : {uint16_t(1), uint16_t(0)}) {
        const auto at = std::lower_bound(spacings.begin(), spacings.end(), unusable);
        if (at != spacings.end() && *at == unusable)
            spacings.erase(at);
    }
    return spacings;
}

void GridSpacingEditor::loadPreference()
{
    const int stored = m_preferences ? m_preferences->value(PreferencesManager::PlanGridSpacing).toInt() : 0;
    const QString text = QString::number(stored);
    const int index = findText(text, Qt::MatchFixedString);
    // An index of -1 clears the edit text, so the stored number has to be written after this call.
    setCurrentIndex(index);
    if (index < 0)
        setEditText(text);
}

void GridSpacingEditor::savePreference()
{
    bool ok = false;
    // Text that is not a plain number leaves ok false, and the stored preference keeps its old
    // value.
    const int spacing = currentText().toInt(&ok);
    if (ok && spacing > 0 && m_preferences)
        m_preferences->setValue(PreferencesManager::PlanGridSpacing, spacing);
}
