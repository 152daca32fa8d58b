#include "cloud/ui/SyncWindow.h"
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include "cloud/Sync.h"

namespace cloud::ui {

SyncWindow::SyncWindow(QWidget* parent)
    : QDialog(parent), label_(new QLabel(this)), pagina_(new QPlainTextEdit(this))
{
    setWindowTitle(QStringLiteral("KRONVIA Cloud"));
    label_->setObjectName(QStringLiteral("Label"));
    pagina_->setObjectName(QStringLiteral("WB"));
    pagina_->setReadOnly(true);
    auto* disposicion = new QVBoxLayout(this);
    disposicion->addWidget(label_);
    disposicion->addWidget(pagina_);
    resize(480, 240);
}

void SyncWindow::setLabel(const QString& caption) { label_->setText(caption); }

void SyncWindow::setPagina(const QString& texto) { pagina_->setPlainText(texto); }

void SyncWindow::processEvents() { QApplication::processEvents(); }

QString SyncWindow::label() const { return label_->text(); }

void SyncWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!enCurso_) {
        enCurso_ = true;
        // The run starts once the window is on screen, from its own event loop.
        QTimer::singleShot(0, this, &SyncWindow::activa);
    }
}

void SyncWindow::activa()
{
    if (sync_)
        sync_->Form_Activate();
    enCurso_ = false;
    accept();
}

void SyncWindow::reject()
{
    if (!enCurso_)
        QDialog::reject();
}

} // namespace cloud::ui
