// The schedule rule of the cycle timer and the schedule fields' validation.
#include <QCheckBox>
#include <QEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>

#include "station/Main.h"
#include "station/Schedule.h"
#include "support/Clock.h"
#include "support/DirWin.h"

namespace station {

// With the automatic box unchecked nothing happens, and the timer is left as it was.
void Main::TProcess_Timer()
{
    if (!ChAuto_->isChecked())
        return;
    // Stopped so that no tick arrives during the cycle; the branch below or the end of runCycle
    // starts it again.
    TProcess_->stop();
    TProcess_->setInterval(60000);
    const bool due = EnRejilla(support::clock().now().time(), TInt_->text(), THra_->text());
    // An empty log lets the first call run a cycle even off the grid.
    if (!due && log_->count() > 0) {
        TProcess_->start();
        return;
    }
    runCycle();
}

bool Main::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusOut) {
        if (watched == THra_)
            leaveField(THra_, 0, 23.9, QStringLiteral("0"), QStringLiteral("DESDE"));
        else if (watched == TInt_)
            leaveField(TInt_, 1, 1440, QStringLiteral("1"), QStringLiteral("CADA"));
    }
    return QWidget::eventFilter(watched, event);
}

void Main::leaveField(QLineEdit* field, double minimo, double maximo, const QString& reemplazo, const QString& clave)
{
    // An interval of "0" is below the minimum of 1 and becomes "1". The resulting text is saved at
    // each loss of focus, changed or not.
    const QString texto = ValidaCampo(field->text(), minimo, maximo, reemplazo);
    if (texto != field->text())
        field->setText(texto);
    DirWin::EscribeINI(DirWin::DirPrograma() + QStringLiteral("/Lector.ini"), QStringLiteral("LECTOR"), clave, texto);
}

} // namespace station
