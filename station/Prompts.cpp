/*
 * Sends each message or question to standard error first and then, if the platform has a screen,
 * shows it in a modal box. The text is therefore written even when no box can appear or while one
 * waits for an answer.
 */
#include "station/Prompts.h"

#include <cstdio>
#include <QAbstractButton>
#include <QGuiApplication>
#include <QMessageBox>

#include "support/Clock.h"

namespace station {

namespace {
const char* const kTitle = "KRONVIA";

bool interactive()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}
} // namespace

void writeStderrLine(const QString& text)
{
    const QByteArray line = (support::clock().now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")) + text).toUtf8()
                            + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

void ScreenPrompts::inform(const QString& message, Icon icon)
{
    writeStderrLine(message);
    if (!interactive())
        return;
    QMessageBox box(icon == Icon::Critical ? QMessageBox::Critical : QMessageBox::NoIcon, QString::fromLatin1(kTitle),
                    message, QMessageBox::Ok);
    box.exec();
}

std::unique_ptr<QMessageBox> yesNoBox(const QString& question)
{
    auto box = std::make_unique<QMessageBox>(QMessageBox::Question, QString::fromLatin1(kTitle), question,
                                             QMessageBox::Yes | QMessageBox::No);
    // button() finds these two because the constructor was given exactly Yes and No; for a button
    // not in the box it returns null.
    box->button(QMessageBox::Yes)->setText(QStringLiteral("Sí"));
    box->button(QMessageBox::No)->setText(QStringLiteral("No"));
    return box;
}

bool ScreenPrompts::askYesNo(const QString& question)
{
    writeStderrLine(question);
    if (!interactive())
        return false;
    // The temporary box lives until the comparison is done. Any result other than Yes counts as
    // No.
    return yesNoBox(question)->exec() == QMessageBox::Yes;
}

} // namespace station
