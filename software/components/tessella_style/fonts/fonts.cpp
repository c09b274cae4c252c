/*
 * Turns roles into fonts: font() picks a weight class, a size class and capitals for a role, and
 * makeFont() maps the classes to a weight and a point size. The font files are registered by the
 * first makeFont() call, before the family is asked for by name.
 */
#include "fonts/fonts.h"

#include "scaling/dpi.h"

#include <QDir>
#include <QFontDatabase>

namespace Tessella {

namespace {

int weightFor(int weightClass)
{
    switch (weightClass) {
    case 0: return 12;
    case 1: return QFont::Light;
    case 2: return QFont::Normal;
    default: return QFont::DemiBold;
    }
}

int pixelsFor(int sizeClass)
{
    switch (sizeClass) {
    case 0: return 9;
    case 1: return 11;
    case 2: return 12;
    case 3: return 13;
    default: return 16;
    }
}

QFont roleFont(int weightClass, int sizeClass, bool allCapitals)
{
    QFont f = makeFont(weightClass, sizeClass);
    if (allCapitals)
        f.setCapitalization(QFont::AllUppercase);
    return f;
}

} // namespace

void loadFonts()
{
    const QDir folder(QStringLiteral("tessella:/tessella_style/fonts/"), QStringLiteral("titillium_web_*.ttf"),
                      QDir::Name, QDir::Files | QDir::NoSymLinks | QDir::Readable | QDir::CaseSensitive);
    for (const QString &name : folder.entryList())
        QFontDatabase::addApplicationFont(folder.filePath(name));
}

double fontPointSize(int sizeClass)
{
    return pixelsToPoints(pixelsFor(sizeClass));
}

QFont makeFont(int weightClass, int sizeClass)
{
    // The comma expression lets the initialiser of a static run loadFonts() exactly once, even
    // when several threads arrive together.
    static const bool loaded = (loadFonts(), true);
    Q_UNUSED(loaded)
    QFont f(QStringLiteral("Titillium Web"));
    f.setWeight(weightFor(weightClass));
    f.setPointSizeF(fontPointSize(sizeClass));
    return f;
}

const QFont &font(int role)
{
    // Each static is built at the first request for its role, and the returned reference stays
    // valid afterwards. Its point size is fixed at that moment and not worked out again.
    switch (role) {
    case Control: { static const QFont f = roleFont(2, 1, false); return f; }
    case Large: { static const QFont f = roleFont(1, 3, false); return f; }
    case SectionTitle: { static const QFont f = roleFont(3, 3, true); return f; }
    case SubSectionTitle: { static const QFont f = roleFont(2, 3, false); return f; }
    case Heading: { static const QFont f = roleFont(2, 3, true); return f; }
    case Note: { static const QFont f = roleFont(0, 0, false); return f; }
    case ToolTip: { static const QFont f = roleFont(3, 3, false); return f; }
    default: { static const QFont f = roleFont(1, 1, false); return f; }
    }
}

} // namespace Tessella
