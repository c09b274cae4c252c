/*
 * Holds the checks behind the token reader and the replay of a recorded list into a writer.
 */
#include "token_stream.h"

#include <string>

namespace ShowObjectsTest {

namespace {
std::string describe(const Token& t)
{
    const char* kinds[] = {"begin", "end", "value"};
    return std::string(kinds[t.kind]) + " code " + std::to_string(t.code) + " key '" + t.key.toStdString() + "'";
}
}  // namespace

uint16_t TokenInStream::peekTag()
{
    // The end check comes first, so the index is valid; the position stays put and the group must
    // still be opened with beginTag.
    if (atEnd() || m_tokens[m_pos].kind != Token::Begin)
        throw std::runtime_error("peekTag: no group follows");
    return uint16_t(m_tokens[m_pos].code);
}

void TokenInStream::expect(Token::Kind kind, int32_t code, const QString& key) const
{
    // An end token is recorded without a key, so keys are neither shown nor compared for that
    // kind.
    const Token wanted{kind, code, kind == Token::End ? QString() : key, {}};
    if (atEnd())
        throw std::runtime_error("unexpected end, wanted " + describe(wanted));
    const Token& t = m_tokens[m_pos];
    if (t.kind != kind || t.code != code || (kind != Token::End && t.key != key))
        throw std::runtime_error("at " + std::to_string(m_pos) + ": found " + describe(t) + ", wanted " + describe(wanted));
}

TokenWriter& TokenWriter::append(const Tokens& tokens)
{
    for (const Token& t : tokens) {
        // Group tokens go back through beginTag and endTag, while values are copied as they are,
        // keeping their recorded type code.
        if (t.kind == Token::Begin)
            m_out.beginTag(t.code, t.key, true);
        else if (t.kind == Token::End)
            m_out.endTag(t.code);
        else
            m_out.raw(t);
    }
    return *this;
}

}  // namespace ShowObjectsTest
