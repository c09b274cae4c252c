#pragma once
// Keeps the fixture numbers of one MVR import consistent while its changes are collected:
// ids the file repeats, numbers a show fixture already has, and numbers the import frees.
// At the end every open clash is settled (new fixtures take the first free number, updated
// and swapped ones keep theirs) and the operator is told once.

#include "kel_app/archive_commands/import_mvr_commands.h"

#include "pylon_core/archive/object_ptr.h"
#include "pylon_widgets/prompt/prompt.h"
#include "show_objects/objects/catalogue/archive_directory.h"

#include <QStringList>

#include <map>
#include <optional>
#include <set>

class FixtureNumberValidator
{
public:
    // The open show's committed fixture directory; none makes every number free.
    FixtureNumberValidator();

    std::optional<double> currentNumber(int32_t objectId) const;
    bool isNumberTaken(double number) const;
    void freeNumber(double number);
    void releaseNumberOf(int32_t objectId);
    // `label` names the fixture of the file where its number cannot be used at all.
    void assignAddNumber(int index, MvrImport::NewFixtureEntry &entry, const QString &label);
    // The update's number: kept, moved, or dropped (nullopt) when the fixture keeps its own.
    std::optional<double> assignUpdateNumber(int32_t objectId, std::optional<double> number, const QString &label);
    void assignSwapNumber(int32_t objectId, MvrImport::NewFixtureEntry &entry, const QString &label);
    // A fixture of the file whose id gives no number (`written`, as the file writes it); it is
    // named once the import is settled.
    void noteUnusableId(const QString &label, const QString &written);
    // Grants the numbers that only change places among the updated and swapped fixtures (a
    // swap of two, a rotation of more): each is held by another that asks for a number held so.
    void grantExchanges();
    void resolveConflicts(MvrImport::ImportData &changes);
    // Settles the clashes and gives the one warning the operator is told, when there is any.
    std::optional<Pylon::MessagePrompt> settle(MvrImport::ImportData &changes);
    // Each list cut after `listed` fixtures (all of them when negative).
    QString warningText(bool anyConflict, int listed = -1) const;

    // Whether the operator is told anything once the clashes are settled.
    bool hasWarning() const
    {
        return m_duplicateIds || !m_pastMaximum.isEmpty() || !m_unusableIds.isEmpty() || hasConflicts();
    }
    bool hasConflicts() const { return !m_addConflicts.empty() || !m_updateConflicts.empty() || !m_swapConflicts.empty(); }

private:
    double screen(double number, const QString &label);
    std::optional<double> requestNumber(double number, int32_t objectId, std::map<double, int32_t> &conflicts,
                                        const QString &label);
    // The fixtures a conflict map keeps, as the warning names them with the number each asked for.
    QStringList keptFixtures(const std::map<double, int32_t> &conflicts) const;

    std::set<double> m_mvrNumbers;
    // Numbers their holders give up, and numbers renumbered fixtures take (freed ones included).
    std::set<double> m_freedNumbers;
    std::set<double> m_grantedNumbers;
    std::map<double, int32_t> m_addConflicts;
    std::map<double, int32_t> m_updateConflicts;
    std::map<double, int32_t> m_swapConflicts;
    bool m_duplicateIds = false;
    // The fixtures of the file as the warning names them: new ones by their index, updated and
    // swapped ones by the show fixture's object id.
    std::map<int, QString> m_addLabels;
    std::map<int32_t, QString> m_requestLabels;
    // Fixtures of the file whose number is past the highest a fixture can have, that another
    // fixture of the file asked for first, or whose id gives no number.
    QStringList m_pastMaximum;
    QStringList m_duplicates;
    QStringList m_unusableIds;
    Archive::TypedObjectPtr<ShowObjects::FixtureDirectory> m_directory;
};
