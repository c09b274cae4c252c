#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace KelTest {

// Points the XDG configuration folder, where a settings store keeps its file, at `folder` for
// the object's life, and back to what it was after.
class ConfigFolder
{
public:
    explicit ConfigFolder(const QString &folder)
        : m_had(qEnvironmentVariableIsSet("XDG_CONFIG_HOME"))
        , m_old(qgetenv("XDG_CONFIG_HOME"))
    {
        use(folder);
    }
    ~ConfigFolder()
    {
        if (m_had)
            qputenv("XDG_CONFIG_HOME", m_old);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }
    ConfigFolder(const ConfigFolder &) = delete;
    ConfigFolder &operator=(const ConfigFolder &) = delete;

    void use(const QString &folder) { qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder)); }

private:
    bool m_had;
    QByteArray m_old;
};

} // namespace KelTest
