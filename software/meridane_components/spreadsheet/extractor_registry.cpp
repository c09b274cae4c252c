/*
 * Finds the extractor for a value by the name of its run-time type. The map is filled with the
 * basic types inside instance(), before any caller can see it, and the mutex guards registrations
 * and lookups after that.
 */
#include "spreadsheet/extractor_registry.h"

#include "spreadsheet/extractor.h"
#include "spreadsheet/var_data.h"

#include <stdexcept>

ExtractorRegistry &ExtractorRegistry::instance()
{
    // Built on first use, so registrations from any translation unit's static
    // initialisation find it ready; the basic value types are served from the start.
    static ExtractorRegistry *registry = [] {
        static ExtractorRegistry r;
        r.extractors_[typeid(BoolVarData).name()].reset(new BoolExtractor);
        r.extractors_[typeid(ButtonVarData).name()].reset(new ButtonExtractor);
        r.extractors_[typeid(ComboBoxVarData).name()].reset(new ComboBoxExtractor);
        r.extractors_[typeid(DoubleVarData).name()].reset(new DoubleExtractor);
        r.extractors_[typeid(IntVarData).name()].reset(new IntExtractor);
        r.extractors_[typeid(StringVarData).name()].reset(new StringExtractor);
        r.extractors_[typeid(UIntVarData).name()].reset(new UIntExtractor);
        return &r;
    }();
    return *registry;
}

void ExtractorRegistry::registerExtractor(const std::type_info &type, Extractor *extractor)
{
    ExtractorRegistry &r = instance();
    std::lock_guard<std::mutex> guard(r.mutex_);
    // Replacing an entry deletes the old extractor, so a reference that find returned earlier for
    // this type is dead afterwards.
    r.extractors_[type.name()].reset(extractor);
}

const Extractor &ExtractorRegistry::find(const Variant &value)
{
    ExtractorRegistry &r = instance();
    const VarData *data = value.get();
    if (!data)
        throw std::logic_error("No extractor registered for an empty value");
    // Only the exact type counts: a class derived from IntVarData needs a registration of its own.
    // The null test must come first, because typeid on a dereferenced null pointer throws.
    const char *name = typeid(*data).name();
    std::lock_guard<std::mutex> guard(r.mutex_);
    auto it = r.extractors_.find(name);
    if (it == r.extractors_.end())
        throw std::logic_error(std::string("No extractor registered for ") + name);
    return *it->second;
}
