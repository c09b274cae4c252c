#include "mvr_gdtf/core/file_identifier_impl.h"
#include "mvr_gdtf/core/xml_file_impl.h"
#include "mvr_gdtf/core/zip_file.h"

#include <mutex>

namespace MvrGdtf {

namespace {

template <class Impl, class I>
void Register()
{
    RegisterInterface(
        I::kIid, []() -> IRefCounted* { return static_cast<I*>(new Impl()); },
        [](IRefCounted* object) -> const void* { return static_cast<I*>(static_cast<Impl*>(static_cast<I*>(object))); });
}

}  // namespace

// The core objects are registered on first use of the factory, so a static
// library cannot drop them.
void EnsureCoreInterfacesRegistered()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Register<Filing::CFileIdentifier, Filing::IFileIdentifier>();
        Register<Filing::CFolderIdentifier, Filing::IFolderIdentifier>();
        Register<Filing::CZIPFileImpl, Filing::IZIPFile>();
        Register<Filing::CRawOSFileImpl, Filing::IRawOSFile>();
        Register<XML::CXMLFileImpl, Filing::IXMLFile>();
        Register<XML::CXMLFileNodeImpl, Filing::IXMLFileNode>();
    });
}

}  // namespace MvrGdtf

namespace MvrGdtf::XML {
void RegisterCoreInterfaces() { EnsureCoreInterfacesRegistered(); }
}  // namespace MvrGdtf::XML
