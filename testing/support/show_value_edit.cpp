#include "support/show_value_edit.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

namespace KelTest {

namespace {

bool convert(const QString &showTool, const QString &from, const QString &to, QString *error)
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(showTool, {from, QStringLiteral("--summary"), QStringLiteral("--convert"), to});
    const bool finished = tool.waitForFinished(60000);
    if (finished && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0 && QFile::exists(to))
        return true;
    *error = QStringLiteral("show_tool %1 --convert %2 failed: %3").arg(from, to, QString::fromUtf8(tool.readAll()));
    return false;
}

} // namespace

bool writeShowWithValue(const QString &showTool, const QString &source, const QString &key, const QString &value,
                        const QString &target, QString *error)
{
    const QFileInfo info(target);
    const QString text = info.dir().filePath(info.completeBaseName() + QStringLiteral(".value-edit.ket"));
    QFile::remove(text);
    if (!convert(showTool, source, text, error))
        return false;
    QFile file(text);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read ") + text;
        return false;
    }
    QString content = QString::fromUtf8(file.readAll());
    file.close();
    const QRegularExpression element(QStringLiteral("(<\\w+ name=\"%1\">)[^<]*(</)")
                                         .arg(QRegularExpression::escape(key)));
    int found = 0;
    for (auto it = element.globalMatch(content); it.hasNext(); it.next())
        ++found;
    if (found != 1) {
        *error = QStringLiteral("the show's text form holds \"%1\" %2 times").arg(key).arg(found);
        return false;
    }
    content.replace(element, QStringLiteral("\\1") + value + QStringLiteral("\\2"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content.toUtf8()) < 0) {
        *error = QStringLiteral("cannot write ") + text;
        return false;
    }
    file.close();
    QFile::remove(target);
    const bool converted = convert(showTool, text, target, error);
    QFile::remove(text);
    return converted;
}

} // namespace KelTest
