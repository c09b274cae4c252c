/*
 * Gives the archive tests a simple object class, a table of three arrays, a matching configuration
 * and a fixture that starts each test with one new database. The fixture registers Note and
 * creates the database. Tests then fill it through commitNotes, look at notes with noteText and
 * turn expected failures into numbers with archiveErrorOf.
 */
#pragma once

// A small archive class and a small array table for tests of the archive itself.

#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/archive_registry.h"
#include "pylon_core/archive/in_stream.h"
#include "pylon_core/archive/out_stream.h"

#include <QString>
#include <gtest/gtest.h>

namespace ArchiveTest {

constexpr int32_t NoteTypeCode = 9200;

class Note : public Archive::ObjectBase
{
public:
    Note() = default;
    explicit Note(const QString &text, int32_t value = 0) : text(text), value(value) {}

    QString text;
    int32_t value = 0;

    // The same code is used in registerNote, so that a stored note is read back as a Note.
    int32_t typeId() const override { return NoteTypeCode; }
    std::unique_ptr<Archive::ObjectBase> clone() const override
    {
        auto copy = std::make_unique<Note>(text, value);
        return copy;
    }
    void write(Archive::OutStream &out) const override
    {
        out.write(text, QStringLiteral("text"));
        out.write(value, QStringLiteral("value"));
    }
    // Takes the fields in the order write stores them, which the binary form relies on.
    void read(Archive::InStream &in) override
    {
        in.read(text, QStringLiteral("text"));
        in.read(value, QStringLiteral("value"));
    }
};

// The static makes the registration happen once per process, though SetUp calls this before every
// test.
inline bool registerNote()
{
    static const bool registered = Archive::ArchiveRegistry::addClass<Note>(NoteTypeCode, "TestNote");
    return registered;
}

// Arrays 0 (capacity 13) and 1 (capacity 20) are saved; array 3 lives only in memory.
inline const Archive::ArrayTableRow *testArrayTable()
{
    // The row with id -1 ends the table and has to stay last.
    static const Archive::ArrayTableRow table[] = {
        {0, 0x80000000u, "", 13, "singletons"},
        {1, 0x80000000u, "", 20, "notes"},
        {3, Archive::RuntimeArrayFlags, "", 8, "live"},
        {-1, 0, "", 0, ""},
    };
    return table;
}

inline Archive::DatabaseConfig testConfig()
{
    Archive::DatabaseConfig config;
    config.name = QStringLiteral("Tessella");
    config.binarySuffix = QStringLiteral("t6show");
    config.textSuffix = QStringLiteral("ket");
    config.indexFileName = QStringLiteral(".tessella");
    config.version = 280;
    config.autoSaveInterval = Archive::AutoSaveDisabled;
    return config;
}

inline Archive::ObjectPtr makeNote(const QString &text, int32_t value = 0)
{
    return Archive::ObjectPtr(std::make_unique<Note>(text, value));
}

// Adds notes in one commit; returns their ids.
inline std::vector<uint32_t> commitNotes(uint32_t arrayId, const std::vector<int64_t> &ids,
                                         uint32_t databaseId = 0)
{
    std::vector<uint32_t> used;
    // Opened before the first addObject so that all notes belong to one change, which commit then
    // completes.
    Archive::ChangeContext context(databaseId);
    for (int64_t id : ids)
        used.push_back(Archive::addObject(arrayId, id, makeNote(QStringLiteral("note %1").arg(id)), databaseId));
    context.commit();
    return used;
}

// Gives an empty string for an empty handle and for an object that is not a Note, so a comparison
// with the expected text fails instead of crashing.
inline QString noteText(const Archive::ObjectPtr &handle)
{
    const auto *note = dynamic_cast<const Note *>(handle.get());
    return note ? note->text : QString();
}

// A fresh registry with one database (id 1, the default) for every test.
class ArchiveFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(registerNote());
        Archive::resetDatabasesForTest();
        Archive::createDatabase(testConfig(), testArrayTable());
    }
    void TearDown() override { Archive::resetDatabasesForTest(); }

    Archive::Database &db() { return Archive::getDatabase(0); }
};

// Returns the code of an archive_exception, or -1 if the call did not throw. Other exceptions pass
// through and fail the test.
template <typename Call>
int32_t archiveErrorOf(Call call)
{
    try {
        call();
    } catch (const Archive::archive_exception &e) {
        return e.code();
    }
    return -1;
}

} // namespace ArchiveTest
