#include "station/Prompts.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <cstdio>

#include "support/Clock.h"

namespace station {

namespace {
const char* const kTitle = "KRONVIA";

bool interactive()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}
}

void writeStderrLine(const QString& text)
{
    const QByteArray line = (support::clock().now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")) + text).toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

void ScreenPrompts::inform(const QString& message, Icon icon)
{
    writeStderrLine(message);
    if (!interactive())
        return;
    QMessageBox box(icon == Icon::Critical ? QMessageBox::Critical : QMessageBox::NoIcon,
                    QString::fromLatin1(kTitle), message, QMessageBox::Ok);
    box.exec();
}

bool ScreenPrompts::askYesNo(const QString& question)
{
    writeStderrLine(question);
    if (!interactive())
        return false;
    QMessageBox box(QMessageBox::Question, QString::fromLatin1(kTitle), question,
                    QMessageBox::Yes | QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

} // namespace station
