#pragma once
#include <memory>
#include <QString>

class QMessageBox;

namespace station {

// The station's message boxes. Every text also goes to standard error, so a
// headless run (a service) shows why it stopped.
class Prompts {
public:
    enum class Icon { None, Critical };
    virtual ~Prompts() = default;
    // OK-only message box.
    virtual void inform(const QString& message, Icon icon) = 0;
    // Yes/No question; true for Yes.
    virtual bool askYesNo(const QString& question) = 0;
};

// The Yes/No question box, its buttons in Spanish ("Sí", "No").
std::unique_ptr<QMessageBox> yesNoBox(const QString& question);

// Message boxes on screen; on the offscreen platform, where nobody could
// answer, only standard error (and a question counts as No).
class ScreenPrompts : public Prompts {
public:
    void inform(const QString& message, Icon icon) override;
    bool askYesNo(const QString& question) override;
};

// Writes one line to standard error, prefixed with the date and time.
void writeStderrLine(const QString& text);

} // namespace station
