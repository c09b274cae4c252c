/*
 * Runs a caller's write calls against an in-memory stream of the chosen form, keeps the resulting
 * bytes, and runs the caller's read calls on them with a matching input stream. write must come
 * before read, and one write can be read several times.
 */
#pragma once

// Memory round trips through either stream form, for tests of what objects write.

#include "pylon_core/archive/binary_stream.h"
#include "pylon_core/archive/text_stream.h"

#include <QBuffer>
#include <functional>
#include <memory>

namespace ArchiveTest {

enum class Form { Binary, Text };

inline const char *formName(Form form)
{
    return form == Form::Binary ? "Binary" : "Text";
}

// Writes with `write`, then reads the result back with `read`.
class MemoryRoundTrip
{
public:
    explicit MemoryRoundTrip(Form form) : m_form(form) {}

    // Replaces the bytes of an earlier write. The text stream is closed before its text is taken,
    // so that the closing tags are part of it.
    QByteArray write(const std::function<void(Archive::OutStream &)> &calls)
    {
        if (m_form == Form::Binary) {
            QBuffer buffer;
            buffer.open(QIODevice::WriteOnly);
            Archive::BinaryOutStream out(280);
            out.setDevice(&buffer);
            calls(out);
            m_bytes = buffer.data();
        } else {
            Archive::TextOutStream out(280);
            out.openInMemory();
            calls(out);
            out.close();
            m_bytes = out.text().toUtf8();
        }
        return m_bytes;
    }

    // Builds a new stream on each call, so reading starts at the beginning. Exceptions from the
    // callback reach the caller.
    void read(const std::function<void(Archive::InStream &)> &calls)
    {
        if (m_form == Form::Binary) {
            QBuffer buffer;
            buffer.setData(m_bytes);
            buffer.open(QIODevice::ReadOnly);
            Archive::BinaryInStream in(Archive::InStream::NewestVersion);
            in.setDevice(&buffer);
            calls(in);
        } else {
            Archive::TextInStream in;
            in.openText(QString::fromUtf8(m_bytes), 0xFFFF);
            calls(in);
        }
    }

    QByteArray bytes() const { return m_bytes; }

private:
    Form m_form;
    QByteArray m_bytes;
};

} // namespace ArchiveTest
