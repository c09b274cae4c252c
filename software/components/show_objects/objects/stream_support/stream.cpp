/*
 * Opens and closes the containers in a show's stream. A caller begins with a tag and size, handles
 * its elements, then ends with the same code; the status check there reports errors from the
 * elements too.
 */
#include "show_objects/objects/stream_support/stream.h"

namespace ShowObjects {

uint32_t beginReadContainer(InStream& in, int32_t code, const QString& key, uint64_t minBytesPerElement)
{
    in.beginTag(code, key);
    uint32_t size = 0;
    in.read(size, QStringLiteral("size"));
    Archive::checkCount(in, size, minBytesPerElement);
    return size;
}

void beginWriteContainer(OutStream& out, int32_t code, const QString& key, uint32_t size)
{
    out.beginTag(code, key, true);
    out.write(size, QStringLiteral("size"));
}

void endContainer(InStream& in, int32_t code)
{
    in.endTag(code);
    in.checkStatus();
}

void endContainer(OutStream& out, int32_t code)
{
    out.endTag(code);
    out.checkStatus();
}

}  // namespace ShowObjects

