#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace Archive {

class ObjectBase;

// Type code -> registered name and factory of every archive type. Filled by static
// registrations before main and only read afterwards, so it takes no lock.
class ArchiveRegistry
{
public:
    using Factory = std::function<std::unique_ptr<ObjectBase>()>;

    struct Registration
    {
        int32_t code = 0;
        QString name;
        Factory factory;
    };

    using ByCode = std::map<int32_t, Registration>;
    using ByName = std::map<QString, Registration>;

    // Throws std::logic_error "Duplicate registration for code %1" for a code seen
    // before. A name seen before keeps resolving to its first code. Returns true so
    // that a registration can initialise a namespace-scope constant.
    static bool add(int32_t code, const QString &name, Factory factory = {});

    static QString nameForCode(int32_t code);
    static int32_t codeForName(const QString &name);
    static std::unique_ptr<ObjectBase> create(int32_t code);
    static bool contains(int32_t code);

    static const ByCode &instance();
    static const ByName &byName();

    // Registers one type with a default-constructed factory; for the show classes.
    template <typename T>
    static bool addClass(int32_t code, const QString &name)
    {
        return add(code, name, [] { return std::unique_ptr<ObjectBase>(new T()); });
    }

private:
    static ByCode &codes();
    static ByName &names();
};

} // namespace Archive
