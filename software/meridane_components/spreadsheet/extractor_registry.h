#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeinfo>

class Extractor;
class Variant;

// Process-wide map from a cell value's run-time type to the extractor that serves it.
// Components register their own value types during static initialisation (see
// ExtractorRegistration), so the registry is created on first use.
class ExtractorRegistry {
public:
    // Takes ownership; a second registration for a type replaces and deletes the first.
    static void registerExtractor(const std::type_info &type, Extractor *extractor);
    // The extractor for the dynamic type of a non-empty value; throws std::logic_error
    // "No extractor registered for <type>" when there is none.
    static const Extractor &find(const Variant &value);

private:
    static ExtractorRegistry &instance();
    std::mutex mutex_;
    std::map<std::string, std::unique_ptr<Extractor>> extractors_;
};

// Registers an extractor at static initialisation: a namespace-scope
// `static ExtractorRegistration r(typeid(MyData), new MyExtractor);` in any component.
struct ExtractorRegistration {
    ExtractorRegistration(const std::type_info &type, Extractor *extractor)
    {
        ExtractorRegistry::registerExtractor(type, extractor);
    }
};
