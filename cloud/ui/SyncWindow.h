#pragma once
#include <QDialog>
#include "cloud/SyncView.h"

class QLabel;
class QPlainTextEdit;

namespace cloud {
class Sync;
}

namespace cloud::ui {

// The Sync window: the caption line `Label` and the text of the last page
// (its first 64 Ki characters, with a closing line saying it was cut).
// Shown modally, it runs the synchronisation by itself and closes when done;
// it cannot be closed by the user while a run is under way.
class SyncWindow : public QDialog, public SyncView {
public:
    explicit SyncWindow(QWidget* parent = nullptr);
    void setSync(Sync* sync) { sync_ = sync; }

    void setLabel(const QString& caption) override;
    void setPagina(const QString& texto) override;
    void processEvents() override;

    QString label() const;
    QString pagina() const;

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    void activa();

    QLabel* label_;
    QPlainTextEdit* pagina_;
    Sync* sync_ = nullptr;
    bool enCurso_ = false;
};

} // namespace cloud::ui
