// The random undo/redo tests reach only the commands their hand-kept generator table makes:
// every command class this library declares that can be made must have a generator, so that a
// new command is held to the same rules the day it is written.
#include "command_generators.h"

#include "archive_commands/archive_command.h"
#include "archive_commands/archive_commands.h"

#include "show_support/full_show.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"

#include "pylon_core/archive/archive.h"
#include "show_support/show_database.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QUndoStack>
#include <cxxabi.h>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <typeinfo>

using namespace CommandTest;

namespace {

// The classes the headers declare that derive from ArchiveCommand, directly or not, leaving out
// templates and abstract classes (a pure virtual function or only protected constructors).
std::set<QString> declaredCommandClasses(const QString &folder)
{
    std::map<QString, QString> baseOf;
    std::set<QString> abstract;
    const QRegularExpression declaration(
        QStringLiteral(R"((template\s*<[^>]*>\s*)?class\s+(\w+)(\s+final)?\s*:\s*public\s+(\w+)[^{]*\{)"));
    for (const QString &name : QDir(folder).entryList({QStringLiteral("*.h")}, QDir::Files)) {
        QFile file(QDir(folder).filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(file.readAll());
        auto found = declaration.globalMatch(text);
        while (found.hasNext()) {
            const auto match = found.next();
            const QString cls = match.captured(2);
            baseOf[cls] = match.captured(4);
            const int end = text.indexOf(QStringLiteral("\n};"), match.capturedEnd());
            const QString body = text.mid(match.capturedEnd(), end < 0 ? -1 : end - match.capturedEnd());
            const int publicAt = body.indexOf(QStringLiteral("public:"));
            const int constructorAt = body.indexOf(QRegularExpression(QStringLiteral("\\b%1\\(").arg(cls)));
            const bool onlyProtected = constructorAt >= 0 && (publicAt < 0 || body.lastIndexOf(QStringLiteral("protected:"), constructorAt) > publicAt);
            if (!match.captured(1).isEmpty() || body.contains(QRegularExpression(QStringLiteral("\\)\\s*(const\\s*)?=\\s*0\\s*;")))
                || onlyProtected)
                abstract.insert(cls);
        }
    }
    // A base that adds only bookkeeping to the commands built on it, and none of its own.
    abstract.insert(QStringLiteral("GroupLockCommand"));
    std::set<QString> commands;
    for (const auto &entry : baseOf) {
        QString base = entry.second;
        for (int depth = 0; depth < 8 && base != QLatin1String("ArchiveCommand") && baseOf.count(base); ++depth)
            base = baseOf[base];
        if (base == QLatin1String("ArchiveCommand") && !abstract.count(entry.first))
            commands.insert(entry.first);
    }
    return commands;
}

QString className(const ArchiveCommand &command)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void *)> name(abi::__cxa_demangle(typeid(command).name(), nullptr, nullptr, &status),
                                                 std::free);
    const QString full = QString::fromLatin1(status == 0 && name ? name.get() : typeid(command).name());
    return full.mid(full.lastIndexOf(QLatin1Char(':')) + 1);
}

class CommandCoverageTest : public ShowObjectsTest::ShowDatabaseTest
{
};

TEST_F(CommandCoverageTest, EveryCommandClassHasAGenerator)
{
    const std::set<QString> declared = declaredCommandClasses(QStringLiteral(KEL_ARCHIVE_COMMANDS_SOURCE_DIR));
    // The set-up must have found the commands, or the check below passes having checked nothing.
    ASSERT_GT(declared.size(), 40u);
    ASSERT_TRUE(declared.count(QStringLiteral("CreateGroupsCommand")));
    ASSERT_FALSE(declared.count(QStringLiteral("GroupPlacementCommand"))) << "an abstract base";

    ShowObjectsTest::FullShowCounts counts;
    counts.fixtures = 200;
    counts.colourControls = 200;
    ShowObjectsTest::populateFullShow(counts);
    // As a show load does: the pixel count of every fixture, which a creation is checked against.
    uint64_t pixels = 0;
    for (auto it = Archive::iterate(ShowObjects::FIXTURE_ARRAY_ID); it.next();)
        for (uint64_t n : static_cast<const ShowObjects::Fixture &>(*it.current()).layerPixelCounts())
            pixels += n;
    ShowObjects::totalPixelCount() = pixels;
    QUndoStack stack;
    ArchiveCommands::setUndoStack(&stack);
    const GeneratedColourTargets targets;
    std::set<QString> made;
    std::mt19937 values(7);
    for (const CommandGenerator &generator : commandGenerators()) {
        for (uint32_t seed = 1; seed <= 20; ++seed) {
            GeneratorContext context(seed, values, 1);
            std::unique_ptr<ArchiveCommand> command(generator.make(context));
            if (command) {
                made.insert(className(*command));
                break;
            }
        }
    }
    ArchiveCommands::setUndoStack(nullptr);

    QStringList missing;
    for (const QString &cls : declared)
        if (!made.count(cls))
            missing.push_back(cls);
    EXPECT_TRUE(missing.isEmpty()) << "command classes without a generator: " << missing.join(QStringLiteral(", ")).toStdString();
}

} // namespace
