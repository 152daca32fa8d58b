#include "cloud/ui/SyncWindow.h"
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include "cloud/Sync.h"

namespace cloud::ui {

namespace {
// Laying out text costs more than linear time in its longest line: the page
// area shows the first part of a long page only, and says so.
constexpr qsizetype kPaginaVisible = 64 * 1024;

QString paginaVisible(const QString& texto)
{
    if (texto.size() <= kPaginaVisible)
        return texto;
    qsizetype corte = kPaginaVisible;
    if (texto.at(corte - 1).isHighSurrogate())
        --corte;
    return texto.left(corte)
           + QStringLiteral("\r\n[Página cortada: se muestran %1 de %2 caracteres]").arg(corte).arg(texto.size());
}
} // namespace

SyncWindow::SyncWindow(QWidget* parent) : QDialog(parent), label_(new QLabel(this)), pagina_(new QPlainTextEdit(this))
{
    setWindowTitle(QStringLiteral("KRONVIA Cloud"));
    label_->setObjectName(QStringLiteral("Label"));
    pagina_->setObjectName(QStringLiteral("WB"));
    pagina_->setReadOnly(true);
    // A page is shown as a browser shows plain text: one line per line.
    pagina_->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto* disposicion = new QVBoxLayout(this);
    disposicion->addWidget(label_);
    disposicion->addWidget(pagina_);
    resize(480, 240);
}

void SyncWindow::setLabel(const QString& caption)
{
    label_->setText(caption);
}

void SyncWindow::setPagina(const QString& texto)
{
    pagina_->setPlainText(paginaVisible(texto));
}

QString SyncWindow::pagina() const
{
    return pagina_->toPlainText();
}

void SyncWindow::processEvents()
{
    QApplication::processEvents();
}

QString SyncWindow::label() const
{
    return label_->text();
}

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
